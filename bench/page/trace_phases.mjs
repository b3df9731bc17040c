// Chromium's trace of one cold load, read by phase: the renderer's main-thread events between
// the navigation's start and the first contentful paint (HTML parsing, script, style, layout,
// pre-paint and paint, the hand-over to the compositor), the raster work of the compositor's
// worker threads in that time, and the navigation up to the response's arrival; what is left
// is time the main thread spent waiting (for the network, the compositor, the browser process).

// The trace categories the phases are read from, and no more: tracing adds work to the very
// loads it measures.
export const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'loading', 'blink.user_timing'];

// Enough for the main thread's phases (not the raster): what a load traced only for its script
// is traced with.
export const MAIN_THREAD_CATEGORIES = ['devtools.timeline', 'loading', 'blink.user_timing'];

// Main-thread events, by the phase they belong to.
const PHASES = {
  ParseHTML: 'parse HTML', EvaluateScript: 'script', FunctionCall: 'script', 'v8.compile': 'script',
  TimerFire: 'script', FireAnimationFrame: 'script', EventDispatch: 'script',
  UpdateLayoutTree: 'style', ScheduleStyleRecalculation: 'style', ParseAuthorStyleSheet: 'style',
  Layout: 'layout', PrePaint: 'pre-paint and paint', Paint: 'pre-paint and paint', PaintImage: 'pre-paint and paint',
  Layerize: 'commit to compositor', UpdateLayer: 'commit to compositor', Commit: 'commit to compositor',
};
export const ORDER = ['navigation to response', 'parse HTML', 'script', 'style', 'layout', 'pre-paint and paint',
  'commit to compositor', 'other main-thread work', 'main thread idle', 'raster (other threads)'];

// The phases of one load's trace events (ms), and `fcp`; null when the trace has no first
// contentful paint.
export function phasesOf(events) {
  const fcp = events.find(e => e.name === 'firstContentfulPaint');
  const nav = events.find(e => e.name === 'navigationStart' && e.args?.data?.isLoadingMainFrame) ||
    events.find(e => e.name === 'navigationStart');
  if (!fcp || !nav) return null;
  const start = nav.ts, end = fcp.ts;
  const main = fcp.tid, pid = fcp.pid;
  const response = events.find(e => e.name === 'ResourceReceiveResponse' && e.pid === pid);
  const out = Object.fromEntries(ORDER.map(k => [k, 0]));
  out['navigation to response'] = response ? Math.max(0, response.ts - start) / 1000 : 0;
  // Complete events of the main thread, clipped to [response, fcp].
  const from = response ? response.ts : start;
  const complete = events.filter(e => e.ph === 'X' && e.pid === pid && e.tid === main && e.dur > 0 &&
    e.ts < end && e.ts + e.dur > from).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Each phase gets the time of its events less that of the phased events inside them, so
  // that script run by the parser counts as script and a style pass inside it as style.
  let busyUntil = 0, busy = 0;
  const open = [];  // enclosing events: their end, and the nearest phase among them
  for (const e of complete) {
    const s = Math.max(e.ts, from), f = Math.min(e.ts + e.dur, end);
    while (open.length && open[open.length - 1].end <= e.ts) open.pop();
    if (open.length === 0 && f > busyUntil) {
      busy += (f - Math.max(s, busyUntil)) / 1000;
      busyUntil = f;
    }
    const outer = open.length ? open[open.length - 1].phase : null;
    const phase = PHASES[e.name];
    if (phase) {
      out[phase] += (f - s) / 1000;
      if (outer) out[outer] -= (f - s) / 1000;
    }
    open.push({ end: e.ts + e.dur, phase: phase || outer });
  }
  const phased = ORDER.slice(1, 7).reduce((t, k) => t + out[k], 0);
  out['other main-thread work'] = Math.max(0, busy - phased);
  out['main thread idle'] = Math.max(0, (end - from) / 1000 - busy);
  out['raster (other threads)'] = events.filter(e => e.ph === 'X' && e.pid === pid && e.tid !== main &&
    e.name === 'RasterTask' && e.ts < end && e.ts + e.dur > start)
    .reduce((t, e) => t + (Math.min(e.ts + e.dur, end) - Math.max(e.ts, start)) / 1000, 0);
  out.fcp = (end - start) / 1000;
  return out;
}

