// Where a cold load's time goes before the first contentful paint, by phase, for the home page
// and the floor page (a search box only): Chromium's own trace of each load, in headless
// Chromium over loopback, the pages taken in turn, medians over the loads.
//
//   node bench/page/trace_load.mjs [loads] [width] [height]    (default 8 loads at 1366x768)
//
// The phases are those of trace_phases.mjs. Then the raster of one whole frame of each page,
// warm and on one thread, from Chromium's own micro-benchmark.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const { launchBrowser, CSP, PAGE_FILE } = await import(path.join(root, 'tests', 'browser', 'helpers.mjs'));
const { NATIVE, FLOOR } = await import(path.join(here, 'pages.mjs'));
const { CATEGORIES, ORDER, phasesOf } = await import(path.join(here, 'trace_phases.mjs'));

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

const browser = await launchBrowser();
const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT } });
async function traced(url) {
  const page = await context.newPage();
  await browser.startTracing(page, { categories: CATEGORIES });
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

// Raster of one frame of the whole viewport, warm, on one thread: Chromium's rasterize-and-record
// micro-benchmark (the best of 20 rasters), for the floor page, the home page, and the home page
// with its scenery hidden, so that the scenery's share shows.
const benchmarking = await launchBrowser(['--enable-gpu-benchmarking']);
const sized = await benchmarking.newContext({ viewport: { width: WIDTH, height: HEIGHT } });
async function rasterOnce(url, css) {
  const page = await sized.newPage();
  await page.goto(url, { waitUntil: 'load' });
  if (css) await page.addStyleTag({ content: css });
  await page.waitForTimeout(200);
  const result = await page.evaluate(() => new Promise(resolve =>
    chrome.gpuBenchmarking.runMicroBenchmark('rasterize_and_record_benchmark', resolve, { rasterize_repeat_count: 20 })));
  await page.close();
  return result.rasterize_time_ms;
}
const raster = { floor: [], home: [], sky: [] };
for (let i = 0; i < 3; i++) {
  raster.floor.push(await rasterOnce(base + '/floor'));
  raster.home.push(await rasterOnce(base + '/inicio'));
  raster.sky.push(await rasterOnce(base + '/inicio', '#sky{visibility:hidden}'));
}
await benchmarking.close();
server.close();

const median = xs => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[s.length >> 1] : NaN; };
console.log(`Cold loads traced in headless Chromium ${browser.version()} at ${WIDTH}x${HEIGHT}, medians of ${runs.home.length} (home) ` +
  `and ${runs.floor.length} (floor) loads, ms from the navigation's start to the first contentful paint`);
console.log(`${'phase'.padEnd(28)}${'home page'.padStart(11)}${'floor page'.padStart(12)}${'difference'.padStart(12)}`);
for (const k of [...ORDER, 'fcp']) {
  const h = median(runs.home.map(r => r[k])), f = median(runs.floor.map(r => r[k]));
  console.log(`${(k === 'fcp' ? 'first contentful paint' : k).padEnd(28)}${h.toFixed(2).padStart(11)}${f.toFixed(2).padStart(12)}${(h - f).toFixed(2).padStart(12)}`);
}

const homeRaster = median(raster.home), bare = median(raster.sky);
console.log(`raster of one whole frame, warm, one thread (best of 20, median of 3 pages): home page ${homeRaster.toFixed(2)} ms ` +
  `(${(homeRaster - bare).toFixed(2)} of it the scenery), floor page ${median(raster.floor).toFixed(2)} ms`);
