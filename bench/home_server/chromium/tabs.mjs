// Drives the engine's Chromium over DevTools: waits for the home page, then opens it in new
// tabs, reloads it, and posts from it, printing navigation timings (ms).
//   node tabs.mjs ENGINE_PROFILE_DIR [tabs] [pause-ms] [first-pause-ms]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', '..', 'tests', 'browser', 'package.json'));
const { chromium } = require('playwright-core');
const [profile, tabs = '8', pause = '1000', firstPause = '300'] = process.argv.slice(2);
const sleep = ms => new Promise(r => setTimeout(r, ms));
const stamp = t => new Date(t).toISOString().slice(11, 23);

const portFile = path.join(profile, 'standin-chromium', 'DevToolsActivePort');
for (let i = 0; i < 400 && !fs.existsSync(portFile); i++) await sleep(50);
const port = fs.readFileSync(portFile, 'utf8').split('\n')[0];
const home = fs.readFileSync(path.join(profile, 'home-url'), 'utf8');
const browser = await chromium.connectOverCDP('http://127.0.0.1:' + port, { timeout: 20000 });
const context = browser.contexts()[0];
const timing = page => page.evaluate(() => {
  const n = performance.getEntriesByType('navigation')[0];
  return { connect: n.connectEnd - n.connectStart, wait: n.responseStart - n.requestStart,
           start: n.requestStart - n.startTime, total: n.responseEnd - n.startTime, load: n.loadEventEnd - n.startTime };
});

let first;
for (let i = 0; i < 400 && !first; i++) {
  first = context.pages().find(p => p.url().startsWith(home));
  if (!first) await sleep(25);
}
if (!first) throw new Error('the engine did not open the home page');
await first.waitForLoadState('load');
const rows = [{ what: 'first page', at: NaN, wall: NaN, ...(await timing(first)) }];
await sleep(Number(firstPause));
for (let i = 0; i < Number(tabs); i++) {
  if (i > 0) await sleep(Number(pause));
  const page = await context.newPage();
  const t = Date.now();
  await page.goto(home, { waitUntil: 'load', timeout: 20000 });
  rows.push({ what: 'new tab ' + (i + 1), at: t, wall: Date.now() - t, ...(await timing(page)) });
}
const last = context.pages().at(-1);
for (let i = 0; i < 3; i++) {
  await sleep(Number(pause));
  const t = Date.now();
  await last.reload({ waitUntil: 'load' });
  rows.push({ what: 'reload ' + (i + 1), at: t, wall: Date.now() - t, ...(await timing(last)) });
}
const posts = [];
for (const wait of [0, 0, 300, 300, 1000, 1000, 2200, 2200]) {
  await sleep(wait);
  posts.push(await last.evaluate(async () => {
    const t = performance.now();
    const r = await fetch(location.href, { method: 'POST', headers: { 'X-Malvora': 'preferences' }, body: '{"action":"google_status"}' });
    await r.text();
    return performance.now() - t;
  }));
}
const f = x => (Number.isFinite(x) ? x.toFixed(1) : '-').padStart(8);
console.log('what         started at     wall ms start ms connect  wait ms total ms  load ms');
for (const r of rows)
  console.log(r.what.padEnd(12), (Number.isFinite(r.at) ? stamp(r.at) : '-').padEnd(13), f(r.wall), f(r.start), f(r.connect), f(r.wait), f(r.total), f(r.load));
console.log('POST from the page after 0,0,300,300,1000,1000,2200,2200 ms, ms each:', posts.map(x => x.toFixed(1)).join(' '));
const cdp = await browser.newBrowserCDPSession();
await cdp.send('Browser.close').catch(() => {});
