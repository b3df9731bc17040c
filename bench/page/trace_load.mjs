// Where a cold load's time goes before the first contentful paint, by phase, for the home page
// and the floor page (a search box only): Chromium's own trace of each load, in headless
// Chromium over loopback, the pages taken in turn, medians over the loads.
//
//   node bench/page/trace_load.mjs [loads] [width] [height]    (default 8 loads at 1366x768)
//
// Phases are the renderer's main-thread trace events between the navigation's start and the
// first contentful paint (HTML parsing, script, style, layout, pre-paint and paint, the
// hand-over to the compositor), the raster work of the compositor's threads in that time, and
// the navigation up to the response's arrival; what is left is time the main thread spent
// waiting (for the network, the compositor, the browser process).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const { launchBrowser, CSP, PAGE_FILE } = await import(path.join(root, 'tests', 'browser', 'helpers.mjs'));
const { NATIVE, FLOOR } = await import(path.join(here, 'pages.mjs'));

const LOADS = Math.max(3, Number(process.argv[2]) || 8);
const WIDTH = Number(process.argv[3]) || 1366, HEIGHT = Number(process.argv[4]) || 768;
const home = fs.readFileSync(PAGE_FILE, 'utf8').replace('/*NATIVE*/null', () => JSON.stringify(NATIVE));
const server = http.createServer((req, res) => {
  const body = req.url === '/inicio' ? home : req.url === '/floor' ? FLOOR : '';
  res.writeHead(body ? 200 : 404, {
    'Content-Type': 'text/html; charset=utf-8', 'Connection': 'close', 'Cache-Control': 'no-store',
    'Content-Security-Policy': CSP, 'Content-Length': Buffer.byteLength(body),
  });
  res.end(body);
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// Main-thread events, by the phase they belong to. Only the outermost event of a nest counts,
// so that no time is counted twice.
const PHASES = {
  ParseHTML: 'parse HTML', EvaluateScript: 'script', FunctionCall: 'script', 'v8.compile': 'script',
  TimerFire: 'script', FireAnimationFrame: 'script', EventDispatch: 'script',
  UpdateLayoutTree: 'style', ScheduleStyleRecalculation: 'style', ParseAuthorStyleSheet: 'style',
  Layout: 'layout', PrePaint: 'pre-paint and paint', Paint: 'pre-paint and paint', PaintImage: 'pre-paint and paint',
  Layerize: 'commit to compositor', UpdateLayer: 'commit to compositor', Commit: 'commit to compositor',
};
const unphased = {};
const ORDER = ['navigation to response', 'parse HTML', 'script', 'style', 'layout', 'pre-paint and paint',
  'commit to compositor', 'other main-thread work', 'main thread idle', 'raster (other threads)'];

function phasesOf(events) {
  const fcp = events.find(e => e.name === 'firstContentfulPaint');
  const nav = events.find(e => e.name === 'navigationStart' && e.args?.data?.isLoadingMainFrame) ||
    events.find(e => e.name === 'navigationStart');
  if (!fcp || !nav) return null;
  const start = nav.ts, end = fcp.ts;
  const main = fcp.tid, pid = fcp.pid;
  const response = events.find(e => e.name === 'ResourceReceiveResponse' && e.pid === pid);
  const out = Object.fromEntries(ORDER.map(k => [k, 0]));
  out['navigation to response'] = response ? Math.max(0, response.ts - start) / 1000 : 0;
  // Complete events of the main thread, outermost only, clipped to [response, fcp].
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
    } else if (!outer) {
      unphased[e.name] = (unphased[e.name] || 0) + (f - s) / 1000;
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

const browser = await launchBrowser();
const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT } });
const categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'loading', 'v8',
  'blink.user_timing', 'cc', 'disabled-by-default-devtools.timeline.frame', 'navigation'];
async function traced(url) {
  const page = await context.newPage();
  await browser.startTracing(page, { categories });
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 50))));
  const buffer = await browser.stopTracing();
  await page.close();
  const { traceEvents } = JSON.parse(buffer.toString());
  return phasesOf(traceEvents);
}

await traced(base + '/floor');  // warm the browser process up once
const runs = { floor: [], home: [] };
for (let i = 0; i < LOADS; i++) {
  for (const [name, url] of [['floor', '/floor'], ['home', '/inicio']]) {
    const phases = await traced(base + url);
    if (phases) runs[name].push(phases);
  }
}
await context.close();
await browser.close();
server.close();

const median = xs => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[s.length >> 1] : NaN; };
console.log(`Cold loads traced in headless Chromium ${browser.version()} at ${WIDTH}x${HEIGHT}, medians of ${runs.home.length} (home) ` +
  `and ${runs.floor.length} (floor) loads, ms from the navigation's start to the first contentful paint`);
console.log(`${'phase'.padEnd(28)}${'home page'.padStart(11)}${'floor page'.padStart(12)}${'difference'.padStart(12)}`);
for (const k of [...ORDER, 'fcp']) {
  const h = median(runs.home.map(r => r[k])), f = median(runs.floor.map(r => r[k]));
  console.log(`${(k === 'fcp' ? 'first contentful paint' : k).padEnd(28)}${h.toFixed(2).padStart(11)}${f.toFixed(2).padStart(12)}${(h - f).toFixed(2).padStart(12)}`);
}

if (process.env.TRACE_UNPHASED) console.log(Object.entries(unphased).sort((a, b) => b[1] - a[1]).slice(0, 25));
