// Home page benchmark: loads the home page and a minimal page (only a search box, the floor any
// page reaches here) in headless Chromium over loopback, alternately, at half a laptop screen
// (683x728), a laptop's (1366x768) and a large screen's size (1920x1080), and prints per size the
// medians of page bytes, first contentful paint, script time of the start-up and the time
// `scenery` takes, with the ratios against the floor at the same size, and whether the scenery
// and the clock were in the first frame with content. Besides: the script that runs before the
// first contentful paint (from Chromium's trace of further loads, trace_phases.mjs), the layout
// shift of the search box and of the quick links (the layout-shift entries whose sources lie in
// them, and how far their boxes moved between the first frame and a quarter second after the
// load), and Chromium's own new-tab page (chrome://newtab/) in the same browser. Both pages come
// from the same small server with the home server's header lines; when a built launcher is
// found, the page as the launcher serves it is measured too.
//
//   node bench/page/page_bench.mjs [loads]      (default 25 loads of each page at each size)
//
// Needs the browser tests' npm packages (scripts/setup installs them in tests/browser).
// Reads the page a build joined (build/linux, or MALVORA_BUILD_DIR).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const tests = path.join(root, 'tests', 'browser');
const { launchBrowser, startLauncher, CSP, PAGE_FILE } = await import(path.join(tests, 'helpers.mjs'));
const { NATIVE, FLOOR } = await import(path.join(here, 'pages.mjs'));
const { MAIN_THREAD_CATEGORIES, phasesOf } = await import(path.join(here, 'trace_phases.mjs'));

const LOADS = Math.max(3, Number(process.argv[2]) || 25);
const home = fs.readFileSync(PAGE_FILE, 'utf8').replace('/*NATIVE*/null', () => JSON.stringify(NATIVE));
const floor = FLOOR;

const headers = body => ({
  'Content-Type': 'text/html; charset=utf-8', 'Connection': 'close', 'X-Content-Type-Options': 'nosniff',
  'Permissions-Policy': 'camera=(), microphone=(), geolocation=()', 'Cache-Control': 'no-store',
  'Referrer-Policy': 'no-referrer', 'X-Frame-Options': 'DENY', 'Content-Security-Policy': CSP,
  'Content-Length': Buffer.byteLength(body),
});
const server = http.createServer((req, res) => {
  const body = req.url === '/inicio' ? home : req.url === '/floor' ? floor : '';
  res.writeHead(body ? 200 : 404, headers(body));
  res.end(body);
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const SIZES = [[683, 728], [1366, 768], [1920, 1080]];
const browser = await launchBrowser();
let context = null;

// Reads the page at each animation frame (before that frame's paint) until the header is there,
// and keeps the boxes of the search box and the quick links as that frame lays them out; counts
// the layout shifts whose sources lie in the search box or the quick links.
function watchFirstFrame() {
  let frames = 0;
  const boxes = () => Object.fromEntries(['search', 'nav', 'h1'].map(id => {
    const e = id === 'h1' ? document.querySelector('h1') : document.getElementById(id);
    const r = e ? e.getBoundingClientRect() : null;
    return [id, r && [r.x, r.y, r.width, r.height]];
  }));
  window.__boxes = boxes;
  requestAnimationFrame(function frame() {
    if (document.querySelector('header')) {
      const time = document.getElementById('time');
      window.__firstFrame = !!document.querySelector('#sky svg') && !!time && /\d\d:\d\d/.test(time.textContent);
      window.__firstBoxes = boxes();
    } else if (++frames < 600) requestAnimationFrame(frame);
  });
  window.__shifts = { search: 0, links: 0, page: 0 };
  if (PerformanceObserver.supportedEntryTypes.includes('layout-shift')) {
    new PerformanceObserver(list => {
      for (const entry of list.getEntries()) {
        if (entry.hadRecentInput) continue;
        window.__shifts.page += entry.value;
        const inside = id => (entry.sources || []).some(s => {
          const n = s.node && (s.node.nodeType === 1 ? s.node : s.node.parentElement);
          return n && n.closest && n.closest('#' + id);
        });
        if (inside('search')) window.__shifts.search += entry.value;
        if (inside('nav')) window.__shifts.links += entry.value;
      }
    }).observe({ type: 'layout-shift', buffered: true });
  }
}

// One cold load in a new tab: bytes, first contentful paint, script time, the load event, and
// (for the home page) the time of one `scenery` call, averaged over a few calls after the load,
// whether the scenery and the clock were in the first frame, and the layout shifts of the search
// box and the links a quarter second after the load.
async function load(url, withScenery) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let bytes = 0;
  page.on('response', async r => { if (r.url() === url) bytes = (await r.body()).length; });
  await page.goto(url, { waitUntil: 'load' });
  const fcp = await page.evaluate(() => new Promise(resolve => {
    const seen = performance.getEntriesByName('first-contentful-paint')[0];
    if (seen) return resolve(seen.startTime);
    new PerformanceObserver(list => resolve(list.getEntriesByName('first-contentful-paint')[0].startTime)).observe({ type: 'paint', buffered: true });
  }));
  // Start-up script includes what the page runs right after its first frame.
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve))));
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
  const loaded = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
  let scenery = NaN, first = null, shifts = null;
  if (withScenery) {
    await page.waitForTimeout(250);
    first = await page.evaluate(() => window.__firstFrame === true);
    shifts = await page.evaluate(() => {
      const now = window.__boxes(), then = window.__firstBoxes || {};
      const moved = id => now[id] && then[id] ? Math.max(...now[id].map((v, i) => Math.abs(v - then[id][i]))) : NaN;
      return { ...window.__shifts, searchMoved: moved('search'), linksMoved: moved('nav'), headingMoved: moved('h1') };
    });
    scenery = await page.evaluate(() => {
      const t0 = performance.now();
      for (let i = 0; i < 20; i++) scenery();
      return (performance.now() - t0) / 20;
    });
  }
  await page.close();
  return { bytes, fcp, script: metrics.ScriptDuration * 1000, scenery, first, shifts, loaded };
}

// Chromium's new-tab page: its bytes, its first contentful paint (none, where it paints no
// content) and its load event.
async function newTab() {
  const page = await context.newPage();
  await page.goto('chrome://newtab/', { waitUntil: 'load' });
  await page.waitForTimeout(100);
  const r = await page.evaluate(() => ({
    bytes: new TextEncoder().encode(document.documentElement.outerHTML).length,
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
    loaded: performance.getEntriesByType('navigation')[0]?.loadEventEnd ?? NaN,
  }));
  await page.close();
  return { ...r, script: NaN, scenery: NaN, first: null };
}

// One traced cold load: the main thread's script time before the first contentful paint.
async function scriptBeforePaint(url) {
  const page = await context.newPage();
  await browser.startTracing(page, { categories: MAIN_THREAD_CATEGORIES });
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 50))));
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  await page.close();
  const phases = phasesOf(traceEvents);
  return phases ? phases.script : NaN;
}

const median = xs => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[s.length >> 1] : NaN; };
let launcher = null;
let skipped = '';
try { launcher = await startLauncher(); } catch (e) { skipped = e.message.split('\n')[0]; }

// The machine is shared: its load at the start and the end says how far to trust the figures.
const loadAtStart = os.loadavg()[0];
// The sizes take turns within each round, so that a change in the machine's load between
// rounds reaches every size and every page alike.
const results = [];
for (const [width, height] of SIZES) {
  const sized = await browser.newContext({ viewport: { width, height } });
  await sized.addInitScript(watchFirstFrame);
  results.push({ width, height, context: sized, runs: { home: [], floor: [], launcher: [], newtab: [], traced: [] } });
}
context = results[0].context;
await load(base + '/floor', false); // warm the browser process up once
for (let i = 0; i < LOADS; i++) {
  for (const { context: sized, runs } of results) {
    context = sized;
    runs.floor.push(await load(base + '/floor', false));
    runs.home.push(await load(base + '/inicio', true));
    if (launcher) runs.launcher.push(await load(launcher.url, true));
    runs.newtab.push(await newTab());
    if (i % 2 === 0) runs.traced.push(await scriptBeforePaint(base + '/inicio'));
  }
}
for (const r of results) await r.context.close();
await browser.close();
server.close();
if (launcher) await launcher.stop();

const sum = rs => ({
  bytes: median(rs.map(r => r.bytes)), fcp: median(rs.map(r => r.fcp)),
  script: median(rs.map(r => r.script)), scenery: median(rs.map(r => r.scenery)), loaded: median(rs.map(r => r.loaded)),
  first: rs.length && rs[0].first !== null ? rs.filter(r => r.first).length + '/' + rs.length : '',
});
const fmt = (x, d = 1) => Number.isFinite(x) ? x.toFixed(d) : '-';
const worst = (rs, key) => Math.max(...rs.map(r => r.shifts ? r.shifts[key] : NaN).filter(Number.isFinite), 0);
console.log(`Home page in headless Chromium ${browser.version()}, loopback, median of ${LOADS} cold loads of each page at each size`);
console.log(`load average (1 min) ${loadAtStart.toFixed(2)} at the start, ${os.loadavg()[0].toFixed(2)} at the end, ${os.cpus().length} processors`);
console.log(`${'size'.padEnd(11)}${'page'.padEnd(26)}${'bytes'.padStart(9)}${'FCP ms'.padStart(9)}${'load ms'.padStart(9)}${'script ms'.padStart(11)}${'scenery ms'.padStart(12)}` +
  `${'FCP ×'.padStart(8)}${'bytes ×'.padStart(9)}${'1st frame'.padStart(11)}`);
const verdicts = [];
let homeBytes = 0;
for (const { width, height, runs } of results) {
  const f = sum(runs.floor), h = sum(runs.home), n = sum(runs.newtab);
  homeBytes = h.bytes;
  const row = (name, r) => console.log(`${(width + 'x' + height).padEnd(11)}${name.padEnd(26)}${String(r.bytes).padStart(9)}${fmt(r.fcp).padStart(9)}${fmt(r.loaded).padStart(9)}` +
    `${fmt(r.script, 2).padStart(11)}${fmt(r.scenery, 2).padStart(12)}${fmt(r.fcp / f.fcp, 2).padStart(8)}${fmt(r.bytes / f.bytes, 0).padStart(9)}${r.first.padStart(11)}`);
  row('floor (search box only)', f);
  row('home page', h);
  if (launcher) row('home page from launcher', sum(runs.launcher));
  row("Chromium's new-tab page", n);
  const script = median(runs.traced);
  const shift = { search: worst(runs.home, 'search'), links: worst(runs.home, 'links'), page: worst(runs.home, 'page') };
  const moved = { search: worst(runs.home, 'searchMoved'), links: worst(runs.home, 'linksMoved'), heading: worst(runs.home, 'headingMoved') };
  console.log(`${''.padEnd(11)}home page: script before the first contentful paint ${fmt(script, 2)} ms (median of ${runs.traced.length} traced loads); ` +
    `largest layout shift over ${runs.home.length} loads: search box ${fmt(shift.search, 4)}, links ${fmt(shift.links, 4)}, whole page ${fmt(shift.page, 4)}; ` +
    `largest move from the first frame: search box ${fmt(moved.search)} px, links ${fmt(moved.links)} px, heading ${fmt(moved.heading)} px`);
  console.log(`${''.padEnd(11)}home page against the new-tab page: load event ${fmt(h.loaded / n.loaded, 2)}×` +
    (Number.isFinite(n.fcp) ? `, FCP ${fmt(h.fcp / n.fcp, 2)}×` : ' (the new-tab page paints no content here, so it has no FCP)'));
  const fcpMet = h.fcp <= 1.5 * f.fcp, scriptMet = script < 5, shiftMet = shift.search === 0 && shift.links === 0 && moved.search === 0 && moved.links === 0;
  verdicts.push(`${width}x${height}: FCP ${fmt(h.fcp / f.fcp, 2)}× the floor (goal 1.5×: ${fcpMet ? 'met' : 'missed'}), ` +
    `script before the first paint ${fmt(script, 2)} ms (goal under 5: ${scriptMet ? 'met' : 'missed'}), layout shift of the search box and links ` +
    `${shiftMet ? '0 (met)' : 'not 0 (missed)'}, scenery and clock in the first frame ${h.first}`);
}
if (!launcher) console.log(`(the launcher was not measured: ${skipped})`);
console.log('');
console.log(verdicts.join('\n'));
console.log(`size ${(homeBytes / 1024).toFixed(1)} KiB (goal under 80 KB: ${homeBytes < 80000 ? 'met' : 'missed'})`);
