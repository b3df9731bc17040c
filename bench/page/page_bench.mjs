// Home page benchmark: loads the home page and a minimal page (only a search box, the floor any
// page reaches here) in headless Chromium over loopback, alternately, at half a laptop screen
// (683x728), a laptop's (1366x768) and a large screen's size (1920x1080), and prints per size the
// medians of page bytes, first contentful paint, script time of the start-up and the time
// `scenery` takes, with the ratios against the floor at the same size, and whether the scenery
// and the clock were in the first frame with content. Both pages come from the same small
// server with the home server's header lines; when a built launcher is found, the page as the
// launcher serves it is measured too.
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

// Reads the page at each animation frame (before that frame's paint) until the header is there.
function watchFirstFrame() {
  let frames = 0;
  requestAnimationFrame(function frame() {
    if (document.querySelector('header')) {
      const time = document.getElementById('time');
      window.__firstFrame = !!document.querySelector('#sky svg') && !!time && /\d\d:\d\d/.test(time.textContent);
    } else if (++frames < 600) requestAnimationFrame(frame);
  });
}

// One cold load in a new tab: bytes, first contentful paint, script time, and (for the home
// page) the time of one `scenery` call, averaged over a few calls after the load, and whether
// the scenery and the clock were in the first frame.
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
  let scenery = NaN, first = null;
  if (withScenery) {
    first = await page.evaluate(() => window.__firstFrame === true);
    scenery = await page.evaluate(() => {
      const t0 = performance.now();
      for (let i = 0; i < 20; i++) scenery();
      return (performance.now() - t0) / 20;
    });
  }
  await page.close();
  return { bytes, fcp, script: metrics.ScriptDuration * 1000, scenery, first };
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
  results.push({ width, height, context: sized, runs: { home: [], floor: [], launcher: [] } });
}
context = results[0].context;
await load(base + '/floor', false); // warm the browser process up once
for (let i = 0; i < LOADS; i++) {
  for (const { context: sized, runs } of results) {
    context = sized;
    runs.floor.push(await load(base + '/floor', false));
    runs.home.push(await load(base + '/inicio', true));
    if (launcher) runs.launcher.push(await load(launcher.url, true));
  }
}
for (const r of results) await r.context.close();
await browser.close();
server.close();
if (launcher) await launcher.stop();

const sum = rs => ({
  bytes: median(rs.map(r => r.bytes)), fcp: median(rs.map(r => r.fcp)),
  script: median(rs.map(r => r.script)), scenery: median(rs.map(r => r.scenery)),
  first: rs.length ? rs.filter(r => r.first).length + '/' + rs.length : '-',
});
const fmt = (x, d = 1) => Number.isFinite(x) ? x.toFixed(d) : '-';
console.log(`Home page in headless Chromium ${browser.version()}, loopback, median of ${LOADS} cold loads of each page at each size`);
console.log(`load average (1 min) ${loadAtStart.toFixed(2)} at the start, ${os.loadavg()[0].toFixed(2)} at the end, ${os.cpus().length} processors`);
console.log(`${'size'.padEnd(11)}${'page'.padEnd(26)}${'bytes'.padStart(9)}${'FCP ms'.padStart(9)}${'script ms'.padStart(11)}${'scenery ms'.padStart(12)}` +
  `${'FCP ×'.padStart(8)}${'bytes ×'.padStart(9)}${'1st frame'.padStart(11)}`);
const verdicts = [];
let homeBytes = 0;
for (const { width, height, runs } of results) {
  const f = sum(runs.floor), h = sum(runs.home);
  homeBytes = h.bytes;
  const row = (name, r) => console.log(`${(width + 'x' + height).padEnd(11)}${name.padEnd(26)}${String(r.bytes).padStart(9)}${fmt(r.fcp).padStart(9)}` +
    `${fmt(r.script, 2).padStart(11)}${fmt(r.scenery, 2).padStart(12)}${fmt(r.fcp / f.fcp, 2).padStart(8)}${fmt(r.bytes / f.bytes, 0).padStart(9)}${r.first.padStart(11)}`);
  row('floor (search box only)', { ...f, first: '' });
  row('home page', h);
  if (launcher) row('home page from launcher', sum(runs.launcher));
  const inFirst = runs.home.every(r => r.first);
  verdicts.push(`${width}x${height}: FCP ${fmt(h.fcp / f.fcp, 2)}× the floor (goal 1.5× with the scenery in the first frame: ${h.fcp <= 1.5 * f.fcp && inFirst ? 'met' : 'missed'})`);
}
if (!launcher) console.log(`(the launcher was not measured: ${skipped})`);
console.log('');
console.log(verdicts.join('; '));
console.log(`size ${(homeBytes / 1024).toFixed(1)} KiB (goal under 80 KB: ${homeBytes < 80000 ? 'met' : 'missed'})`);
