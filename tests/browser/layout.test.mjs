// How the page lays itself out: the dock's and the footer's rows at every width, where a message
// stands, and windows down to 320 CSS pixels and zoomed to 200 %.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, patchNative, settled, animationsDone, toast } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const links = n => Array.from({ length: n }, (_, i) => ({ name: ['Wikipedia', 'noticias', 'banco', 'clima', 'mapas', 'correo'][i], url: `https://s${i}.example/` }));
const WIDTHS = Array.from({ length: 101 }, (_, i) => 320 + 16 * i);
// The next frame, after the page's observers have done their part.
const frame = page => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));

// The number of items on each line, from their tops.
const LINES = `items => {
  const tops = new Map();
  for (const e of items) if (e.getClientRects().length) {
    const top = Math.round(e.getBoundingClientRect().top);
    tops.set(top, (tops.get(top) || 0) + 1);
  }
  return [...tops].sort((a, b) => a[0] - b[0]).map(t => t[1]);
}`;

test('no tile of the dock stands alone on a row of its own', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  const alone = [];
  for (const compact of [false, true]) {
    for (const n of [0, 1, 2, 4, 5, 6]) {
      await page.evaluate(([l, c]) => { state.links = l; state.compact = c; render(); personalize(); }, [links(n), compact]);
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 768 });
        await frame(page);
        const rows = await page.evaluate(`(${LINES})(document.getElementById('nav').children)`);
        if (rows.length > 1 && rows[0] > 1 && Math.min(...rows) < 2) alone.push(`${width}px, ${n} links${compact ? ', compact' : ''}: rows of ${rows.join(', ')}`);
      }
    }
  }
  assert.deepEqual(alone, []);
  s.check();
  await s.close();
});

test('the dock takes the rows it needs again as the window widens and links come and go', async () => {
  const s = await openPage(browser, home.url, { viewport: { width: 1024, height: 768 } });
  const { page } = s;
  await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  const rows = async () => { await frame(page); return page.evaluate(`(${LINES})(document.getElementById('nav').children)`); };
  await page.evaluate(l => { state.links = l; render(); }, links(6));
  assert.deepEqual(await rows(), [6, 6]);
  await page.evaluate(l => { state.links = l; render(); }, links(5));
  assert.deepEqual(await rows(), [11], 'eleven tiles fit on one row');
  await page.evaluate(l => { state.links = l; render(); }, links(6));
  await page.setViewportSize({ width: 1366, height: 768 });
  assert.deepEqual(await rows(), [12], 'twelve tiles fit on one row');
  s.check();
  await s.close();
});

test('the footer\'s "Cursores" and "Ajustes" stay together on one line', async () => {
  // [preferences, the computer's time]: the longest date, a 12-hour clock, no status or clock.
  const states = [
    [{}, '2026-09-30T23:59:00-03:00'],
    [{ hour12: true }, '2026-09-30T23:59:00-03:00'],
    [{ hour12: true }, '2026-05-02T01:01:00-03:00'],
    [{ noStatus: true }, '2026-09-30T23:59:00-03:00'],
    [{ noClock: true, noDate: true }, '2026-09-30T23:59:00-03:00'],
  ];
  const apart = [];
  for (const [prefs, at] of states) {
    const s = await openPage(browser, null, { timezoneId: 'America/Asuncion' });
    const { page } = s;
    await page.clock.setFixedTime(new Date(at));
    await patchNative(page, home.url, n => ({ ...n, prefs }));
    await page.goto(home.url);
    await settled(page);
    for (const width of [...WIDTHS, 360, 721]) {
      await page.setViewportSize({ width, height: 768 });
      const [cursors, settings] = await page.evaluate(() => ['cursors', 'settings'].map(id => document.getElementById(id).getBoundingClientRect().top));
      if (cursors !== settings) apart.push(`${width}px ${JSON.stringify(prefs)} ${at}`);
    }
    s.check();
    await s.close();
  }
  assert.deepEqual(apart, []);
});

// Whether the message covers something of `selector` (the boxes that meet it), and whether it
// stays in the window.
async function covered(page, selector) {
  return page.evaluate(sel => {
    const t = document.getElementById('toast').getBoundingClientRect();
    const meets = r => t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom;
    return {
      covers: [...document.querySelectorAll(sel)].filter(e => e.getClientRects().length && meets(e.getBoundingClientRect())).map(e => e.id || e.getAttribute('aria-label') || e.textContent.trim()),
      inWindow: t.left >= 0 && t.top >= 0 && t.right <= innerWidth && t.bottom <= innerHeight,
    };
  }, selector);
}

test('a message on the home page leaves the dock\'s labels and the footer uncovered', async () => {
  // [window, saved links, hidden dock]
  const cases = [
    [{ width: 390, height: 800 }, 2, false], [{ width: 683, height: 728 }, 2, false], [{ width: 1366, height: 768 }, 2, false],
    [{ width: 1920, height: 1080 }, 2, false], [{ width: 1024, height: 768 }, 6, false], [{ width: 360, height: 740 }, 0, false],
    [{ width: 1366, height: 768 }, 2, true],
  ];
  for (const [viewport, n, noDock] of cases) {
    const s = await openPage(browser, null, { viewport });
    const { page } = s;
    await patchNative(page, home.url, st => ({ ...st, prefs: { links: links(n), noDock } }));
    await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'invalid' }) : r.fallback());
    await page.goto(home.url);
    await settled(page);
    // A save the launcher refuses, after a change of engine (which leaves the focus in the field).
    await page.click('#pick');
    await page.click('[data-engine="brave"]');
    await toast(page, 'No se pudo guardar el cambio en el equipo');
    await animationsDone(page);
    const where = `${viewport.width}x${viewport.height}, ${n} links${noDock ? ', no dock' : ''}`;
    assert.deepEqual(await covered(page, '#nav .tile, footer button, footer span, #search'), { covers: [], inWindow: true }, where);
    s.check();
    await s.close();
  }
});

test('a message left over from one panel does not cover the control in use in the next', async () => {
  const six = links(6);
  for (const viewport of [{ width: 1366, height: 768 }, { width: 683, height: 728 }, { width: 390, height: 800 }]) {
    const s = await openPage(browser, null, { viewport, before: page => page.clock.install() });
    const { page } = s;
    await patchNative(page, home.url, st => ({ ...st, prefs: { links: six } }));
    await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
    await page.goto(home.url);
    // The message stays while the clock stands still.
    await page.clock.pauseAt(Date.now() + 1000);
    await page.click('#add');
    await page.fill('[aria-label="Nombre"]', 'séptimo');
    await page.fill('[aria-label="Dirección"]', 'https://siete.example');
    await page.getByRole('button', { name: 'Añadir acceso' }).click();
    await toast(page, 'Quitá un acceso para añadir otro');
    await page.keyboard.press('Escape');
    // The shield opens the settings at the filter; every switch and row there in its turn.
    await page.click('#shield');
    await animationsDone(page);
    const controls = await page.locator('#contents .switch:not(:disabled), #contents .yes, #contents input, #contents .btn').count();
    const hidden = [];
    for (let i = 0; i < controls; i++) {
      await page.locator('#contents .switch:not(:disabled), #contents .yes, #contents input, #contents .btn').nth(i).focus();
      await animationsDone(page);
      assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), true, 'the message still shows');
      const { covers } = await covered(page, ':focus');
      if (covers.length) hidden.push(covers[0]);
    }
    assert.deepEqual(hidden, [], `${viewport.width}x${viewport.height}`);
    s.check();
    await s.close();
  }
});

test('no sideways scrolling down to 320 CSS pixels, nor in a 360-pixel window zoomed to 200 %, nor in half a laptop screen at 400 %', async () => {
  // [window in CSS pixels, device pixels per CSS pixel]: 200 % zoom halves the CSS width.
  const windows = [[170, 4], [180, 2], [240, 1], [320, 1], [320, 2], [360, 1], [390, 1], [683, 2]];
  const over = [];
  for (const [width, deviceScaleFactor] of windows) {
    const s = await openPage(browser, null, { viewport: { width, height: 700 }, deviceScaleFactor });
    const { page } = s;
    await patchNative(page, home.url, n => ({ ...n, prefs: { links: links(3) } }));
    await page.goto(home.url);
    await settled(page);
    const where = `${width} CSS px at ${deviceScaleFactor * 100} %`;
    const outside = () => page.evaluate(() => {
      const out = [...document.querySelectorAll('body *')].filter(e => e.getClientRects().length && !e.closest('.sheet, #sky, #engines'))
        .filter(e => { const r = e.getBoundingClientRect(); return r.left < -0.5 || r.right > innerWidth + 0.5; })
        .map(e => e.id || e.getAttribute('class') || e.tagName);
      const box = document.getElementById('box');
      return { out: out.slice(0, 5), sideways: document.documentElement.scrollWidth > innerWidth, panel: !!box.offsetParent && box.scrollWidth > box.clientWidth };
    });
    const page0 = await outside();
    if (page0.out.length || page0.sideways) over.push(`${where}: ${JSON.stringify(page0)}`);
    // The engine menu, open, stays inside the window as well.
    await page.click('#pick');
    const menu = await page.evaluate(() => ({ right: Math.round(document.getElementById('engines').getBoundingClientRect().right - innerWidth), sideways: document.documentElement.scrollWidth > innerWidth }));
    if (menu.right > 0 || menu.sideways) over.push(`${where}, the engine menu: ${JSON.stringify(menu)}`);
    await page.keyboard.press('Escape');
    for (const opener of ['#add', '#settings', '#cursors', '#account']) {
      await page.click(opener);
      await animationsDone(page);
      const inPanel = await outside();
      if (inPanel.out.length || inPanel.panel) over.push(`${where} ${opener}: ${JSON.stringify(inPanel)}`);
      await page.keyboard.press('Escape');
    }
    s.check();
    await s.close();
  }
  assert.deepEqual(over, []);
});
