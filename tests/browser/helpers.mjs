// Shared pieces of the home page browser tests: the browser, the page guards (CSP, foreign
// requests, script errors), the launcher in a temporary install tree, screenshots and axe.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const OUT = path.join(here, 'out');
export const BUILD = process.env.MALVORA_BUILD_DIR || path.join(ROOT, 'build', 'linux');
// The document the build joins from home_page/'s parts: the one the launcher carries.
export const PAGE_FILE = path.join(BUILD, 'generated', 'home_page', 'home.html');
export const PAGE_URL = pathToFileURL(PAGE_FILE).href;

export const CSP = "frame-ancestors 'none'; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; " +
  "img-src data:; connect-src 'self'; base-uri 'none'; object-src 'none'; form-action 'none'";

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

/// Polls `probe` until it returns something truthy; fails after `ms`.
export async function until(probe, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  for (let i = 0; i < 10000; i++) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) break;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/// The chromium found on PATH (Debian's /usr/bin/chromium on these machines); CHROMIUM overrides.
function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return '/usr/bin/chromium';
}

/// Chromium, headless, with the flags these machines need and any `extraArgs`.
export function launchBrowser(extraArgs = []) {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: !root,
    timeout: 60000,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

/// Waits until the page has drawn what it draws after its first frame (scenery, clock): the first
/// frame on the screen (a paint timing entry, at most 5 s), then one more frame and a task.
export function settled(page) {
  return page.evaluate(() => new Promise(resolve => {
    const next = () => requestAnimationFrame(() => setTimeout(resolve));
    if (performance.getEntriesByType('paint').length) return next();
    const give = setTimeout(() => { watch.disconnect(); next(); }, 5000);
    const watch = new PerformanceObserver(() => { watch.disconnect(); clearTimeout(give); next(); });
    watch.observe({ type: 'paint' });
  }));
}

/// A fresh context and page with guards: every CSP violation, script error and request that
/// leaves the page's own origin (other than a navigation the test asked for) is recorded, and
/// `check()` fails the test on any of them. Navigations to outside sites are answered with a
/// blank stand-in page so that no test depends on the network.
export async function openPage(browser, url, { viewport = { width: 1366, height: 768 }, deviceScaleFactor, timezoneId, before } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor, locale: 'es-PY', timezoneId });
  const problems = [];
  const navigations = [];
  await context.exposeBinding('__cspViolation', (_source, text) => problems.push('CSP: ' + text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', e =>
      window.__cspViolation(`${e.violatedDirective} blocked ${e.blockedURI} (${e.sourceFile}:${e.lineNumber})`));
  });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, route => {
    const request = route.request();
    if (request.isNavigationRequest()) {
      navigations.push(request.url());
      return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>fuera</title>' });
    }
    problems.push('foreign request: ' + request.url());
    return route.abort();
  });
  const page = await context.newPage();
  page.on('console', m => {
    if (/Content.Security.Policy|Refused to/i.test(m.text())) problems.push('console: ' + m.text());
  });
  page.on('pageerror', e => problems.push('page error: ' + e.message));
  page.on('request', r => {
    const u = r.url();
    if (u.startsWith('data:') || u.startsWith('file:') || u.startsWith('blob:')) return;
    const frame = r.frame().url();
    if (/^https?:\/\/127\.0\.0\.1[:/]/.test(u) && frame.startsWith('http') && !r.isNavigationRequest() &&
        !u.startsWith(new URL(frame).origin + '/')) problems.push('request to another port: ' + u);
  });
  if (before) await before(page, context);
  if (url) {
    await page.goto(url);
    await settled(page);
  }
  return {
    page,
    context,
    problems,
    navigations,
    check() { assert.deepEqual(problems, [], 'the page must run cleanly under its policy'); },
    async close() { await context.close(); },
  };
}

/// Records every POST the page sends: {url, body (parsed JSON or text), headers}.
export function recordPosts(page) {
  const posts = [];
  page.on('request', r => {
    if (r.method() !== 'POST') return;
    const text = r.postData() || '';
    let body;
    try { body = JSON.parse(text); } catch { body = text; }
    posts.push({ url: r.url(), body, headers: r.headers(), text });
  });
  return posts;
}

/// The page's own toast line, waited for until it shows `text`.
/// Waits until no animation or transition of the page runs. One that is cancelled on the way
/// (its element re-rendered, a hover that ends) rejects its `finished` promise; it is over all
/// the same, and whatever took its place is waited for in the next round.
export function animationsDone(page) {
  return page.evaluate(async () => {
    for (let round = 0; round < 20; round++) {
      const running = document.getAnimations();
      if (running.length === 0) return;
      await Promise.all(running.map(a => a.finished.catch(() => {})));
    }
  });
}

/// The words a control shows: its text, and the words its style sheet draws before it (a
/// switch's state, drawn but left out of its name).
export function shownWords(locator) {
  return locator.evaluate(e => e.textContent + (getComputedStyle(e, '::before').content.match(/^"([^"]*)"/) || ['', ''])[1]);
}

export async function toast(page, text) {
  await page.waitForFunction(t => document.getElementById('toast').textContent === t && document.getElementById('toast').classList.contains('show'), text, { timeout: 5000 });
}

/// Empties the toast line, so that the next `toast` wait sees a fresh message.
export function clearToast(page) {
  return page.evaluate(() => { const t = document.getElementById('toast'); t.textContent = ''; t.classList.remove('show'); });
}

export function screenshot(page, name) {
  fs.mkdirSync(OUT, { recursive: true });
  const { width, height } = page.viewportSize();
  return page.screenshot({ path: path.join(OUT, `${name}-${width}x${height}.png`) });
}

/// Runs axe-core in the page and returns the serious and critical violations.
export async function axe(page, include) {
  const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(source);
  const result = await page.evaluate(async sel => {
    const r = await window.axe.run(sel ? { include: [sel] } : document, { resultTypes: ['violations'] });
    return r.violations.map(v => ({ id: v.id, impact: v.impact, nodes: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary) }));
  }, include || null);
  return result.filter(v => v.impact === 'serious' || v.impact === 'critical');
}

// ---- the page as the launcher serves it ----

/// A temporary installation of the real launcher with the fake engine, started with its own
/// LOCALAPPDATA. `machine` is written as machine.json before the start, `installFiles` into the
/// installation directory; `env` adds to the launcher's environment. The home URL is the one
/// the engine was given.
export async function startLauncher({ machine, profileFiles = {}, installFiles = {}, env = {} } = {}) {
  const launcher = path.join(BUILD, 'bin', 'Malvora');
  const engine = path.join(BUILD, 'bin', 'fake_engine');
  assert.ok(fs.existsSync(launcher) && fs.existsSync(engine), `build the launcher first (${launcher})`);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'malvora-page-'));
  const inst = path.join(tmp, 'inst');
  fs.mkdirSync(path.join(inst, 'chromium'), { recursive: true });
  fs.copyFileSync(launcher, path.join(inst, 'Malvora'));
  fs.chmodSync(path.join(inst, 'Malvora'), 0o755);
  fs.copyFileSync(engine, path.join(inst, 'chromium', 'MalvoraWeb'));
  fs.chmodSync(path.join(inst, 'chromium', 'MalvoraWeb'), 0o755);
  fs.writeFileSync(path.join(inst, 'canal.txt'), '');
  for (const [name, text] of Object.entries(installFiles)) fs.writeFileSync(path.join(inst, name), text);
  const local = path.join(tmp, 'local');
  const profile = path.join(local, 'MalvoraBrowser', 'perfil5-prueba');
  fs.mkdirSync(profile, { recursive: true });
  if (machine !== undefined) fs.writeFileSync(path.join(profile, 'machine.json'), JSON.stringify(machine));
  for (const [name, text] of Object.entries(profileFiles)) fs.writeFileSync(path.join(profile, name), text);
  const run = path.join(tmp, 'run');
  fs.mkdirSync(run, { mode: 0o700 });
  const record = path.join(tmp, 'record.json');
  const stopFile = path.join(tmp, 'stop');
  const child = spawn(path.join(inst, 'Malvora'), [], {
    cwd: tmp,
    stdio: 'ignore',
    env: { ...process.env, LOCALAPPDATA: local, MALVORA_FAKE_RECORD: record, MALVORA_FAKE_STAY: stopFile, XDG_RUNTIME_DIR: run, TMPDIR: run, ...env },
  });
  let exited = false;
  const exit = new Promise(resolve => child.on('exit', code => { exited = true; resolve(code); }));
  const stop = async () => {
    if (!fs.existsSync(stopFile)) fs.writeFileSync(stopFile, '');
    const done = await Promise.race([exit.then(() => true), sleep(15000).then(() => false)]);
    if (!done && !exited) child.kill('SIGKILL');
    fs.rmSync(tmp, { recursive: true, force: true });
  };
  try {
    const args = await until(() => {
      if (exited) throw new Error('the launcher ended before starting the engine');
      try { return JSON.parse(fs.readFileSync(record, 'utf8')).args; } catch { return null; }
    }, 20000, 'the engine start');
    const url = args[0].replace(/^--malvora-home=/, '');
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/inicio\/[0-9a-f]{32}$/);
    const served = await until(async () => {
      const r = await fetch(url).catch(() => null);
      return r && r.status === 200 && await r.text();
    }, 10000, 'the home page');
    // The launcher must carry this very document; an older build would test an older page.
    const state = served.match(/const native = (\{.*?\});\n/);
    assert.ok(state && served.replace(state[1], '/*NATIVE*/null') === fs.readFileSync(PAGE_FILE, 'utf8'),
      `the launcher in ${BUILD} does not carry ${PAGE_FILE}: rebuild it`);
    return { url, profile, tmp, stop, read: name => fs.readFileSync(path.join(profile, name), 'utf8') };
  } catch (e) {
    await stop();
    throw e;
  }
}

/// Google played by the fakes of this build: the fake curl first on PATH, where the launcher looks
/// for the system's, answering the token and user-info requests with `userinfo`, and the fake
/// opener next on PATH playing the authorization page for a client
/// identifier of this run. Gives the launcher's environment and installation files, and
/// `record(kind)` (the opener's "url", "verdict" or "reply" record) and `runs()` (curl's log).
export function fakeGoogle(userinfo) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'malvora-google-'));
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.copyFileSync(path.join(BUILD, 'bin', 'curl'), path.join(bin, 'curl'));
  fs.chmodSync(path.join(bin, 'curl'), 0o755);
  const script = path.join(dir, 'script.json'), log = path.join(dir, 'log.jsonl');
  fs.writeFileSync(script, JSON.stringify({
    'https://oauth2.googleapis.com/token': { body: JSON.stringify({ access_token: 'ya29.pagina' }) },
    'https://openidconnect.googleapis.com/v1/userinfo': { body: JSON.stringify(userinfo) },
  }));
  const opener = path.join(BUILD, 'fake-opener');
  const clientId = 't' + crypto.randomBytes(8).toString('hex') + '.apps.googleusercontent.com';
  const record = kind => { try { return fs.readFileSync(path.join(opener, 'record', `${clientId}.${kind}`), 'utf8'); } catch { return ''; } };
  return {
    secret: 'GOCSPX-pagina',
    installFiles: { 'google-oauth.json': JSON.stringify({ installed: { client_id: clientId, client_secret: 'GOCSPX-pagina' } }) },
    env: { MALVORA_FAKE_CURL_SCRIPT: script, MALVORA_FAKE_CURL_LOG: log, PATH: [bin, opener, process.env.PATH].join(path.delimiter) },
    record,
    /// How the authorization page answers: "code" (the default), "deny", "none" or "fail".
    steer: answer => {
      fs.mkdirSync(path.join(opener, 'steer'), { recursive: true });
      fs.writeFileSync(path.join(opener, 'steer', clientId), `answer=${answer}\n`);
    },
    runs: () => { try { return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map(l => JSON.parse(l)); } catch { return []; } },
    remove() {
      for (const kind of ['url', 'verdict', 'reply']) fs.rmSync(path.join(opener, 'record', `${clientId}.${kind}`), { force: true });
      fs.rmSync(path.join(opener, 'steer', clientId), { force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/// Serves the launcher's page with the native state changed by `patch` (a function that gets
/// the parsed state and returns the one to use), keeping the launcher's own headers.
export async function patchNative(page, url, patch) {
  await page.route(url, async route => {
    if (route.request().method() !== 'GET') return route.fallback();
    const response = await route.fetch();
    const text = await response.text();
    const match = text.match(/const native = (\{.*?\});\n/);
    assert.ok(match, 'the served page carries the native state');
    const state = patch(JSON.parse(match[1]));
    const json = JSON.stringify(state).replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026');
    await route.fulfill({ response, body: text.replace(match[1], () => json) });
  });
}

/// Answers the page's actions in the test: `answer(body)` returns the reply text (or a
/// {status, body} object, or null to drop the connection). Preferences requests go on to the
/// launcher unless `prefs` is set too.
export async function routeActions(page, url, answer) {
  await page.route(url, async route => {
    const request = route.request();
    if (request.method() !== 'POST') return route.fallback();
    let body;
    try { body = JSON.parse(request.postData() || ''); } catch { body = null; }
    if (!body || typeof body.action !== 'string') return route.fallback();
    const reply = await answer(body);
    if (reply === null) return route.abort('connectionclosed');
    const { status = 200, text = '' } = typeof reply === 'string' ? { text: reply } : reply;
    return route.fulfill({ status, contentType: 'text/html; charset=utf-8', headers: { 'Content-Security-Policy': CSP }, body: text });
  });
}

