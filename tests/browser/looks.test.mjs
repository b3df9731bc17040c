// The scenery, the pointer designs, the clock and the personalization switches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, shownWords, openPage, startLauncher, patchNative, recordPosts, settled, until } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

// The page served by the launcher with `prefs` as the stored preferences.
async function pageWith(prefs, options = {}) {
  const s = await openPage(browser, null, options);
  await patchNative(s.page, home.url, n => ({ ...n, prefs }));
  // The clock starts half a minute early and stops at `clock`, so that time moves only when told.
  if (options.clock) await s.page.clock.install({ time: new Date(options.clock.getTime() - 30000) });
  await s.page.goto(home.url);
  if (options.clock) await s.page.clock.pauseAt(options.clock);
  else await settled(s.page);
  return s;
}

// The pointer the page set: the decoded SVG and the hot spot.
async function pointer(page) {
  const css = await page.evaluate(() => document.documentElement.style.cursor);
  if (!css) return null;
  const m = css.match(/^url\("data:image\/svg\+xml,([^"]*)"\) (\d+) (\d+), auto$/);
  assert.ok(m, css);
  return { svg: decodeURIComponent(m[1]), x: +m[2], y: +m[3] };
}

test('the scenery is the same at every load, from the seeded generator', async () => {
  const first = await pageWith({});
  const svg = await first.page.innerHTML('#sky');
  await first.page.reload();
  await settled(first.page);
  assert.equal(await first.page.innerHTML('#sky'), svg);
  const second = await pageWith({ engine: 'brave' });
  assert.equal(await second.page.innerHTML('#sky'), svg);

  const shape = await second.page.evaluate(() => {
    const s = document.querySelector('#sky svg');
    return {
      view: s.getAttribute('viewBox'), ratio: s.getAttribute('preserveAspectRatio'),
      stars: [...s.querySelectorAll('g circle')].map(c => [+c.getAttribute('cx'), +c.getAttribute('cy'), +c.getAttribute('r'), c.getAttribute('opacity')]),
      bands: s.querySelectorAll('rect').length,
      layers: [...s.querySelectorAll('path')].map(p => [p.getAttribute('d'), p.getAttribute('fill'), p.getAttribute('stroke')]),
      size: s.getBoundingClientRect().toJSON(),
    };
  });
  assert.equal(shape.view, '0 0 1440 840');
  assert.equal(shape.ratio, 'none');
  assert.deepEqual([shape.size.width, shape.size.height], [1366, 768], 'the scenery fills the window');
  // The first star from seed 82: x, y and opacity are the first three draws.
  let seed = 82;
  const rand = () => (seed = seed * 16807 % 2147483647) / 2147483647;
  const x = Math.round(rand() * 1440), y = Math.round(rand() * 440), opacity = (0.1 + rand() * 0.45).toFixed(2);
  assert.equal(shape.stars.length, 48);
  assert.deepEqual(shape.stars[0], [x, y, 1.2, opacity]);
  assert.deepEqual(shape.stars.slice(1, 4).map(s => s[2]), [0.6, 0.6, 1.2]);
  assert.equal(shape.bands, 10);
  assert.deepEqual(shape.layers.map(l => l[1]), ['#720e22', '#460c1a', '#260c17', '#130b13', '#09090d']);
  assert.deepEqual(shape.layers.map(l => l[2]), ['#ed3047', '#991b30', '#63162a', '#341522', '#21131b']);
  for (const [d] of shape.layers) {
    const points = d.match(/[ML]-?\d+ -?\d+/g);
    assert.equal(points.length, 1 + 14 * 12 + 2, 'fourteen segments of twelve steps, then the way down and back');
    assert.ok(d.endsWith('L1440 850L0 850Z'));
    assert.ok(/^M0 \d+L/.test(d));
  }
  assert.ok(shape.layers[0][0].startsWith('M0 380L'));
  assert.ok(shape.layers[4][0].startsWith('M0 672L'));
  first.check();
  second.check();
  await first.close();
  await second.close();
});

// What the page shows in its first frame with content: an init script reads the page at each
// animation frame (which comes before that frame's paint) until the header is there.
async function firstFrame(prefs, { timezoneId = 'America/Asuncion', time, viewport } = {}) {
  const s = await openPage(browser, null, { timezoneId, viewport });
  await patchNative(s.page, home.url, n => ({ ...n, prefs }));
  if (time) await s.page.clock.setFixedTime(time);
  await s.page.addInitScript(() => {
    let frames = 0;
    requestAnimationFrame(function frame() {
      const text = id => { const e = document.getElementById(id); return e ? e.textContent : null; };
      if (document.querySelector('header')) {
        window.__firstFrame = { sky: !!document.querySelector('#sky svg'), time: text('time'), date: text('date'), title: document.getElementById('clock')?.title ?? null };
      } else if (++frames < 600) requestAnimationFrame(frame);
    });
  });
  await s.page.goto(home.url);
  await settled(s.page);
  const first = await s.page.evaluate(() => window.__firstFrame);
  const later = await s.page.evaluate(() => ({ sky: !!document.querySelector('#sky svg'), time: document.getElementById('time').textContent, date: document.getElementById('date').textContent, title: document.getElementById('clock').title }));
  return { s, first, later };
}

test('the first frame has the scenery and the clock, with the text the clock keeps afterwards', async () => {
  // [preferences, computer's zone, local time, clock, date]
  const cases = [
    [{}, 'America/Asuncion', '2026-03-10T10:59:30-03:00', '10:59', 'martes, 10 de marzo'],
    [{ hour12: true }, 'America/Asuncion', '2026-03-10T00:05:00-03:00', '12:05 a. m.', 'martes, 10 de marzo'],
    [{ hour12: true }, 'UTC', '2026-08-01T12:30:00Z', '12:30 p. m.', 'sábado, 1 de agosto'],
    [{ hour12: true }, 'UTC', '2026-12-31T23:01:00Z', '11:01 p. m.', 'jueves, 31 de diciembre'],
    [{ zone: 'Asia/Tokyo' }, 'UTC', '2026-01-04T10:59:00Z', '19:59', 'domingo, 4 de enero'],
    [{ zone: 'Marte/Olimpo' }, 'UTC', '2026-09-16T07:08:00Z', '07:08', 'miércoles, 16 de septiembre'],
  ];
  for (const [prefs, timezoneId, at, clock, date] of cases) {
    const { s, first, later } = await firstFrame(prefs, { timezoneId, time: new Date(at) });
    const what = JSON.stringify(prefs) + ' ' + at;
    assert.deepEqual(first && [first.sky, first.time, first.date], [true, clock, date], what);
    assert.deepEqual([later.time, later.date, later.title], [first.time, first.date, first.title], 'the reading through Intl changes nothing: ' + what);
    s.check();
    await s.close();
  }
  // Without the mountains the first frame has the plain background, and still the clock.
  const { s, first } = await firstFrame({ plain: true });
  assert.equal(first.sky, false);
  assert.match(first.time, /^\d\d:\d\d$/);
  assert.equal(await s.page.getAttribute('#sky', 'class'), 'plain');
  await s.close();
});

test('a page loaded in the background has its clock when it comes forward', async () => {
  // A tab opened behind others, or one that a busy machine shows late, starts hidden: the frame
  // it shows on coming forward must already have the time, not wait for the visibility event.
  const s = await openPage(browser, null, { timezoneId: 'UTC' });
  await s.page.clock.setFixedTime(new Date('2026-08-01T12:30:00Z'));
  await s.page.addInitScript(() => {
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => true });
  });
  await s.page.goto(home.url);
  await settled(s.page);
  assert.deepEqual(await s.page.evaluate(() => [time.textContent, date.textContent]), ['12:30', 'sábado, 1 de agosto']);
  s.check();
  await s.close();
});

test('the clock is read through Intl only once the first frame is on the screen', async () => {
  // Intl's first use loads the locale data: done between the first frame's commit and its showing,
  // it takes the processor from that frame's raster and draw.
  for (const prefs of [{}, { hour12: true }]) {
    const s = await openPage(browser, null, { timezoneId: 'America/Asuncion' });
    await patchNative(s.page, home.url, n => ({ ...n, prefs }));
    await s.page.addInitScript(() => {
      const Real = Intl.DateTimeFormat;
      Intl.DateTimeFormat = function DateTimeFormat(...args) {
        window.__intlAt ??= performance.now();
        return new Real(...args);
      };
    });
    await s.page.goto(home.url);
    await settled(s.page);
    const { intl, shown } = await s.page.evaluate(() => ({
      intl: window.__intlAt, shown: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
    }));
    assert.ok(Number.isFinite(intl) && Number.isFinite(shown), `Intl read at ${intl} ms, first frame shown at ${shown} ms`);
    assert.ok(intl >= shown, `Intl read at ${intl} ms, before the first frame was shown at ${shown} ms`);
    s.check();
    await s.close();
  }
});

test('plain empties the background; switching back draws the same scenery; colour turns apply', async () => {
  const s = await pageWith({});
  const { page } = s;
  const svg = await page.innerHTML('#sky');
  await page.click('#settings');
  const mountains = page.getByRole('button', { name: 'Fondo de montaña' });
  assert.equal(await shownWords(mountains), 'Activo');
  await mountains.click();
  assert.equal(await shownWords(mountains), 'Inactivo');
  assert.equal(await page.innerHTML('#sky'), '');
  assert.equal(await page.getAttribute('#sky', 'class'), 'plain');
  await mountains.click();
  assert.equal(await page.innerHTML('#sky'), svg);

  const swatch = name => page.getByRole('button', { name, exact: true });
  assert.equal(await swatch('Carmesí').getAttribute('aria-pressed'), 'true');
  await swatch('Violeta').click();
  assert.equal(await page.evaluate(() => document.getElementById('sky').style.filter), 'hue-rotate(278deg)');
  assert.equal(await swatch('Violeta').getAttribute('aria-pressed'), 'true');
  assert.equal(await swatch('Carmesí').getAttribute('aria-pressed'), 'false');
  await swatch('Ámbar').click();
  assert.equal(await page.evaluate(() => document.getElementById('sky').style.filter), 'hue-rotate(45deg)');
  await swatch('Carmesí').click();
  assert.equal(await page.evaluate(() => document.getElementById('sky').style.filter), '');
  await until(() => JSON.parse(home.read('inicio.json')).hue === 0, 5000, 'the stored hue');

  const plain = await pageWith({ plain: true, hue: 215 });
  assert.equal(await plain.page.innerHTML('#sky'), '');
  assert.equal(await plain.page.evaluate(() => document.getElementById('sky').style.filter), 'hue-rotate(215deg)');
  s.check();
  plain.check();
  await s.close();
  await plain.close();
});

test('pointer designs: shapes, colours, sizes and hot spots', async () => {
  const s = await pageWith({ cursor: 7, big: false });
  const { page } = s;
  assert.equal(await pointer(page), null, 'a design saved before the first application is dropped once');
  assert.deepEqual(await page.evaluate(() => [state.cursor, state.nativeCursor]), [0, true]);
  const posts = recordPosts(page);

  await page.click('#cursors');
  assert.equal(await page.textContent('#heading'), 'Cursores');
  assert.ok((await page.textContent('#contents')).startsWith('Para mayor fluidez, usá el cursor del sistema. Los diseños estáticos funcionan en navegadores compatibles. Servo puede conservar el cursor de Windows.'));
  const designs = page.locator('#contents .design');
  assert.equal(await designs.count(), 32);
  assert.equal(await page.getByRole('button', { name: 'Cursor del sistema' }).getAttribute('aria-pressed'), 'true');
  const titles = await designs.evaluateAll(bs => bs.map(b => [b.title, b.textContent]));
  assert.deepEqual(titles[0], ['Flecha · Rojo', 'Flecha']);
  assert.deepEqual(titles[8], ['Flecha · Hielo', 'Flecha']);
  assert.deepEqual(titles[31], ['Órbita · Lila', 'Órbita']);
  assert.deepEqual(titles.slice(0, 8).map(t => t[1]), ['Flecha', 'Rayo', 'Delta', 'Mira', 'Diamante', 'Pixel', 'Estrella', 'Órbita']);
  assert.deepEqual(titles.filter((_, i) => i % 8 === 0).map(t => t[0].split(' · ')[1]), ['Rojo', 'Hielo', 'Oro', 'Lila']);
  const grid = await page.locator('#contents .grid').evaluate(g => getComputedStyle(g).gridTemplateColumns.split(' ').length);
  assert.equal(grid, 4);

  // [design, big, size, hot spot x, y]
  for (const [n, big, size, x, y] of [[1, false, 26, 4, 2], [1, true, 36, 6, 3], [9, false, 26, 4, 2], [32, false, 26, 13, 13], [6, false, 26, 2, 2], [6, true, 36, 3, 2], [3, false, 26, 13, 2], [2, true, 36, 18, 18]]) {
    await page.evaluate(b => { state.big = b; }, big);
    await designs.nth(n - 1).click();
    const p = await pointer(page);
    assert.ok(p.svg.includes(`width="${size}" height="${size}"`), `design ${n}: ${size} pixels`);
    assert.deepEqual([p.x, p.y], [x, y], `design ${n} hot spot`);
    assert.equal(await designs.nth(n - 1).getAttribute('aria-pressed'), 'true');
  }
  await designs.nth(8).click();
  let p = await pointer(page);
  assert.ok(p.svg.includes('fill="#51dcff" stroke="#fff"'), 'design 9 is filled in Hielo with a white edge');
  assert.ok(p.svg.includes('stroke="#080810" stroke-width="3.4"'));
  assert.ok(p.svg.includes('M5 3L26 18L17 19L22 28L17 30L12 20L5 26Z'));
  await designs.nth(31).click();
  p = await pointer(page);
  assert.ok(p.svg.includes('fill="none" stroke="#c199ff" stroke-width="1.6"'), 'design 32 is an outline in Lila');
  assert.ok(p.svg.includes('M16 4a12 12 0 1 0 .1 0M16 12a4 4 0 1 0 .1 0'));

  await page.getByRole('button', { name: 'Cursor del sistema' }).click();
  assert.equal(await pointer(page), null);
  await until(() => posts.length >= 11, 5000, 'the saves');
  assert.equal(posts.at(-1).body.prefs.cursor, 0);
  assert.equal(posts.at(-2).body.prefs.cursor, 32);
  s.check();
  await s.close();

  for (const cursor of [40, 2.5, -1, '3']) {
    const bad = await pageWith({ cursor, nativeCursor: true });
    assert.equal(await pointer(bad.page), null, `cursor ${cursor}`);
    await bad.page.click('#cursors');
    assert.equal(await bad.page.getByRole('button', { name: 'Cursor del sistema' }).getAttribute('aria-pressed'), 'true');
    bad.check();
    await bad.close();
  }
  const kept = await pageWith({ cursor: 32, nativeCursor: true, big: true });
  p = await pointer(kept.page);
  assert.ok(p.svg.includes('width="36"'));
  assert.deepEqual([p.x, p.y], [18, 18]);
  await kept.close();
});

test('the clock: zone, 12-hour cycle, date, an unknown zone, and the update 50 ms after the minute', async () => {
  const s = await pageWith({ zone: 'Asia/Tokyo' }, { timezoneId: 'UTC', clock: new Date('2026-03-10T10:59:30Z') });
  const { page } = s;
  assert.equal(await page.textContent('#clock'), '19:59');
  assert.equal(await page.getAttribute('#clock', 'title'), 'Asia/Tokyo');
  assert.equal(await page.textContent('#date'), 'martes, 10 de marzo');

  await page.click('#clock');
  assert.equal(await page.textContent('#heading'), 'Reloj');
  assert.deepEqual(await page.$$eval('#contents h3', hs => hs.map(h => h.textContent)), ['Zona horaria']);
  const zone = name => page.getByRole('button', { name, exact: true });
  assert.equal(await zone('Tokio').getAttribute('aria-pressed'), 'true');
  await zone('Automática').click();
  assert.equal(await page.textContent('#clock'), '10:59');
  assert.equal(await page.getAttribute('#clock', 'title'), 'Hora del equipo');
  assert.equal(await zone('Automática').getAttribute('aria-pressed'), 'true');
  assert.equal(await zone('Tokio').getAttribute('aria-pressed'), 'false');
  await zone('Nueva York').click();
  assert.equal(await page.textContent('#clock'), '06:59');
  assert.equal(await page.getAttribute('#clock', 'title'), 'America/New_York');
  await zone('UTC').click();
  await page.keyboard.press('Escape');

  // 10:59:30: the next update comes at 11:00:00.050, not before.
  await page.clock.runFor(30049);
  assert.equal(await page.textContent('#clock'), '10:59');
  await page.clock.runFor(2);
  assert.equal(await page.textContent('#clock'), '11:00');
  await page.clock.runFor(59998);
  assert.equal(await page.textContent('#clock'), '11:00');
  await page.clock.runFor(2);
  assert.equal(await page.textContent('#clock'), '11:01');

  await page.click('#settings');
  await page.getByRole('button', { name: /^Reloj de 12 horas/ }).click();
  assert.match(await page.textContent('#clock'), /^11:01\s?a\.\s?m\.$/);
  s.check();
  await s.close();

  const unknown = await pageWith({ zone: 'Marte/Olimpo', hour12: true }, { timezoneId: 'America/New_York', clock: new Date('2026-03-10T13:04:40Z') });
  assert.equal(await unknown.page.textContent('#clock'), '09:04', 'the computer’s time as HH:MM');
  assert.equal(await unknown.page.getAttribute('#clock', 'title'), 'Hora del equipo');
  assert.equal(await unknown.page.textContent('#date'), 'martes, 10 de marzo');
  assert.equal(await unknown.page.evaluate(() => state.zone), '');
  unknown.check();
  await unknown.close();
});

test('the personalization rows apply at once and are saved', async () => {
  const s = await pageWith({});
  const { page } = s;
  const posts = recordPosts(page);
  await page.click('#settings');
  const row = label => page.getByRole('button', { name: new RegExp('^' + label) });
  // [row, what it hides or changes]
  const effects = [
    ['Accesos compactos', () => document.body.classList.contains('compact')],
    ['Ocultar accesos', () => document.getElementById('nav').hidden],
    ['Cursor grande', () => state.big === true],
    ['Ocultar reloj', () => document.getElementById('clock').hidden],
    ['Reloj de 12 horas', () => state.hour12 === true],
    ['Ocultar fecha', () => document.getElementById('date').hidden],
    ['Ocultar estado', () => document.getElementById('perf').hidden],
    ['Ocultar Tirsel IA', () => document.getElementById('ai').hidden],
    ['Ocultar escudo', () => document.getElementById('shield').hidden],
  ];
  for (const [label, effect] of effects) {
    assert.equal(await shownWords(row(label)), 'No');
    assert.equal(await page.evaluate(effect), false, label);
    await row(label).click();
    assert.equal(await shownWords(row(label)), 'Sí');
    assert.equal(await row(label).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.evaluate(effect), true, label);
  }
  await until(() => posts.length === 9, 5000, 'nine saves');
  const last = posts.at(-1).body.prefs;
  for (const key of ['compact', 'noDock', 'big', 'noClock', 'hour12', 'noDate', 'noStatus', 'hideAI', 'hideShield']) assert.equal(last[key], true, key);
  const stored = await until(() => { const p = JSON.parse(home.read('inicio.json')); return p.hideShield && p; }, 5000, 'the stored rows');
  assert.deepEqual(stored, last);
  s.check();
  await s.close();
});
