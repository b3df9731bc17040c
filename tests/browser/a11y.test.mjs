// Accessibility (axe, focus, keyboard) of the page and of every panel, with screenshots of each
// at a laptop's, a large screen's and half a laptop screen's size (written to out/); the layout
// of narrow windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, patchNative, axe, screenshot, settled, animationsDone, PAGE_URL } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const LINKS = [{ name: 'Wikipedia', url: 'https://es.wikipedia.org/' }, { name: 'noticias', url: 'https://www.abc.com.py/' }];

// [name, native state changes, how to open the view]
const VIEWS = [
  ['inicio', {}, null],
  ['accesos', {}, page => page.click('#add')],
  ['ajustes', {}, page => page.click('#settings')],
  ['ajustes-final', {}, async page => {
    await page.click('#settings');
    await page.evaluate(() => { const b = document.getElementById('box'); b.scrollTop = b.scrollHeight; });
  }],
  ['filtro', {}, page => page.click('#shield')],
  ['reloj', {}, page => page.click('#clock')],
  ['cursores', {}, page => page.click('#cursors')],
  ['cuenta-registro', { google: true }, async page => {
    await page.click('#account');
    await page.getByText('Leer términos y política de privacidad').click();
  }],
  ['cuenta-registro-final', { google: true }, async page => {
    await page.click('#account');
    await page.getByText('Leer términos y política de privacidad').click();
    await page.evaluate(() => { const b = document.getElementById('box'); b.scrollTop = b.scrollHeight; });
  }],
  ['cuenta-ingreso', {}, async page => {
    await page.route(/./, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
    await page.click('#account');
    await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  }],
  ['cuenta-perfil', { user: 'ana_99', identity: {} }, page => page.click('#account')],
  ['cuenta-verificada', { user: 'ana_99', identity: { email: 'ana@gmail.com', provider: 'google', verified: true } }, page => page.click('#account')],
];

// [window in CSS pixels, device pixels per CSS pixel]: a laptop's screen at 400 % is the last.
for (const [viewport, deviceScaleFactor = 1] of [[{ width: 1366, height: 768 }], [{ width: 1920, height: 1080 }], [{ width: 683, height: 728 }], [{ width: 390, height: 800 }], [{ width: 342, height: 192 }, 4]]) {
  test(`axe finds nothing serious, ${viewport.width}x${viewport.height} at ${deviceScaleFactor * 100} %, and the screenshots`, async () => {
    for (const [name, over, open] of VIEWS) {
      const s = await openPage(browser, null, { viewport, deviceScaleFactor, timezoneId: 'America/Asuncion' });
      const { page } = s;
      await patchNative(page, home.url, n => ({ ...n, ...over, prefs: { links: LINKS, ...n.prefs } }));
      await page.goto(home.url);
      await settled(page);
      if (open) await open(page);
      await page.waitForTimeout(350);
      await screenshot(page, name);
      assert.deepEqual(await axe(page), [], name);
      s.check();
      await s.close();
    }
    const preview = await openPage(browser, null, { viewport });
    await preview.page.goto(PAGE_URL);
    await settled(preview.page);
    await preview.page.click('#account');
    await preview.page.waitForTimeout(350);
    await screenshot(preview.page, 'vista-previa-cuenta');
    assert.deepEqual(await axe(preview.page), [], 'preview');
    await preview.close();
  });
}

// The header's and the search form's controls: [selector, accessible name].
const CONTROLS = [['#shield', 'Filtro activo'], ['#ai', 'Tirsel IA'], ['#account', 'Mi cuenta'], ['#pick', 'Cambiar buscador Google'], ['#go', 'Ir']];

test('narrow windows: every control keeps its icon and name, nothing overlaps or leaves the window', async () => {
  const sizes = [{ width: 683, height: 728 }, { width: 500, height: 700 }, { width: 390, height: 800 }];
  const long = { name: 'Diario de la mañana', url: 'https://www.abc.com.py/nacionales/2026/12/21/una-noticia-con-un-titulo-muy-largo/' };
  // [preferences, whether the date shows]
  const states = [[{ links: [...LINKS, long] }, true], [{ links: LINKS, noDate: true, compact: true }, false]];
  for (const viewport of sizes) {
    for (const [prefs, dated] of states) {
      const s = await openPage(browser, null, { viewport, timezoneId: 'America/Asuncion' });
      const { page } = s;
      await patchNative(page, home.url, n => ({ ...n, prefs }));
      await page.goto(home.url);
      await settled(page);
      const size = `${viewport.width}x${viewport.height}`;
      for (const [selector, name] of CONTROLS) {
        const icon = await page.locator(selector).evaluate(e => {
          const i = e.querySelector('svg.i'), r = i && i.getBoundingClientRect(), b = e.getBoundingClientRect();
          return !!r && r.width >= 16 && r.height >= 16 && r.left >= b.left && r.right <= b.right && getComputedStyle(i).visibility === 'visible';
        });
        assert.equal(icon, true, `${size}: ${selector} shows its icon`);
        const role = selector === '#ai' ? 'link' : 'button';
        assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${size}: ${selector} is named "${name}"`);
      }
      const layout = await page.evaluate(() => {
        const boxes = [...document.querySelectorAll('.brand, h1, a[href], button, input, #date, #perf')]
          .filter(e => !e.closest('[hidden]') && e.getClientRects().length && !e.closest('#engines'))
          .map(e => ({ what: e.id || e.textContent.trim() || e.className, r: e.getBoundingClientRect() }));
        const outside = boxes.filter(b => b.r.left < 0 || b.r.right > innerWidth + 0.5).map(b => b.what);
        const overlaps = [];
        for (let i = 0; i < boxes.length; i++) {
          for (let j = i + 1; j < boxes.length; j++) {
            const a = boxes[i].r, b = boxes[j].r;
            const x = Math.min(a.right, b.right) - Math.max(a.left, b.left), y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
            if (x > 0.5 && y > 0.5) overlaps.push(boxes[i].what + ' / ' + boxes[j].what);
          }
        }
        return { outside, overlaps, sideways: document.documentElement.scrollWidth > innerWidth, date: document.getElementById('date').getClientRects().length > 0 };
      });
      assert.deepEqual(layout, { outside: [], overlaps: [], sideways: false, date: dated }, size + ' ' + JSON.stringify(prefs));
      if (dated) await screenshot(page, 'estrecha-inicio');
      // The engine menu and every panel stay inside the window too.
      await page.click('#pick');
      const menu = await page.locator('#engines').evaluate(e => { const r = e.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; });
      assert.equal(menu, true, size + ': the engine menu');
      if (dated) await screenshot(page, 'estrecha-buscadores');
      await page.keyboard.press('Escape');
      for (const [name, opener] of [['accesos', '#add'], ['ajustes', '#settings'], ['cursores', '#cursors'], ['cuenta', '#account']]) {
        await page.click(opener);
        await animationsDone(page);
        const fit = await page.evaluate(() => {
          const box = document.getElementById('box'), b = box.getBoundingClientRect();
          const out = [...box.querySelectorAll('button, input, a, p, h3, span, small')].filter(e => e.getClientRects().length && !e.closest('details:not([open])'))
            .filter(e => { const r = e.getBoundingClientRect(); return r.left < b.left - 0.5 || r.right > b.right + 0.5; }).map(e => e.textContent.trim().slice(0, 30));
          return { out, sideways: box.scrollWidth > box.clientWidth, inside: b.left >= 0 && b.right <= innerWidth + 0.5 };
        });
        assert.deepEqual(fit, { out: [], sideways: false, inside: true }, `${size}: ${name}`);
        if (dated) await screenshot(page, 'estrecha-' + name);
        await page.keyboard.press('Escape');
      }
      s.check();
      await s.close();
    }
  }
});

test('narrow windows: the icon-only header buttons carry their labels as tooltips, names kept', async () => {
  // [native state changes, the shield's label, the account's label]
  const states = [[{ shield: true }, 'Filtro activo', 'Mi cuenta'], [{ shield: false, user: 'ana_99', identity: {} }, 'Sin filtro', 'ana_99']];
  for (const viewport of [{ width: 720, height: 700 }, { width: 390, height: 800 }]) {
    for (const [over, shield, account] of states) {
      const s = await openPage(browser, null, { viewport });
      const { page } = s;
      await patchNative(page, home.url, n => ({ ...n, ...over }));
      await page.goto(home.url);
      const where = `${viewport.width}px ${shield} ${account}`;
      // [selector, role, label]
      for (const [selector, role, label] of [['#shield', 'button', shield], ['#ai', 'link', 'Tirsel IA'], ['#account', 'button', account]]) {
        assert.equal(await page.getAttribute(selector, 'title'), label, `${where}: ${selector}'s tooltip`);
        assert.equal(await page.getByRole(role, { name: label, exact: true }).count(), 1, `${where}: ${selector} is named "${label}"`);
      }
      s.check();
      await s.close();
    }
  }
});

test('the whole search placeholder shows at every width down to 360 px', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  // The field as drawn, with its placeholder or another text in its place.
  const drawn = async text => {
    await page.evaluate(t => { if (t !== null) document.getElementById('q').placeholder = t; }, text);
    const r = await page.locator('#q').boundingBox();
    return page.screenshot({ clip: r });
  };
  const placeholder = await page.getAttribute('#q', 'placeholder');
  for (const width of [360, 375, 390, 414, 480, 500, 600, 683, 720, 1366]) {
    await page.setViewportSize({ width, height: 800 });
    await page.evaluate(t => { document.getElementById('q').placeholder = t; }, placeholder);
    if (width === 360) await screenshot(page, 'buscador-estrecho');
    const shown = await drawn(null);
    // A thin bar after the text shows only if the text's end, the "/" included, is in sight.
    const longer = await drawn(placeholder + '|');
    assert.equal(shown.equals(longer), false, `${width}px: the placeholder runs past the field's end`);
  }
  s.check();
  await s.close();
});

test('focus moves into a panel, stays there, and goes back to what opened it', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  const active = () => page.evaluate(() => document.activeElement.id || document.activeElement.textContent);
  for (const opener of ['add', 'settings', 'shield', 'clock', 'cursors', 'account']) {
    await page.focus('#' + opener);
    await page.keyboard.press('Enter');
    assert.equal(await active(), 'close', opener);
    assert.equal(await page.getAttribute('#box', 'role'), 'dialog');
    // The rest of the page is out of reach while the panel is open.
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.getElementById('veil').contains(document.activeElement) || document.activeElement === document.body), true, opener);
    }
    await page.keyboard.press('Escape');
    assert.equal(await active(), opener, 'focus goes back to ' + opener);
  }
  await page.click('#settings');
  await page.click('#close');
  assert.equal(await page.isHidden('#veil'), true);
  await page.click('#settings');
  await page.mouse.click(100, 400);
  assert.equal(await page.isHidden('#veil'), true, 'a click on the veil closes the panel');
  await page.click('#settings');
  await page.mouse.click(1200, 400);
  assert.equal(await page.isVisible('#veil'), true, 'a click inside the panel keeps it open');
  s.check();
  await s.close();
});

test('every control of the page is reachable by keyboard', async () => {
  const s = await openPage(browser, null);
  const { page } = s;
  await patchNative(page, home.url, n => ({ ...n, prefs: { links: LINKS } }));
  await page.goto(home.url);
  const controls = await page.$$eval('a[href], button, input', es => es.filter(e => e.offsetParent !== null && !e.disabled).map(e => e.id || e.textContent.trim()));
  const reached = new Set();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim()));
  }
  assert.deepEqual(controls.filter(c => !reached.has(c)), []);
  // The engine menu by keyboard: open, choose, and the focus lands in the query field.
  await page.focus('#pick');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.engine), 'brave');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  assert.equal(await page.textContent('#engineName'), 'Brave');
  assert.equal(await page.getAttribute('[data-engine="brave"]', 'aria-pressed'), 'true');

  // Inside the settings panel every control is reachable too.
  await page.click('#settings');
  const inPanel = await page.$$eval('#box button:not(:disabled), #box input', es => es.length);
  const seen = new Set();
  for (let i = 0; i < inPanel + 5; i++) {
    await page.keyboard.press('Tab');
    seen.add(await page.evaluate(() => { const e = document.activeElement; return [...document.querySelectorAll('#box button, #box input')].indexOf(e); }));
  }
  seen.delete(-1);
  assert.equal(seen.size, inPanel);
  s.check();
  await s.close();
});

// What Chromium gives a screen reader for the element `selector` finds: its name and states.
async function spoken(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const pressed = (nodes[0].properties || []).find(p => p.name === 'pressed');
    return { name: nodes[0].name?.value, pressed: pressed ? pressed.value.value : undefined };
  } finally {
    await cdp.detach();
  }
}

test('a screen reader hears each name once: no tick in an engine\'s name, no state in a switch\'s', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  await page.click('#pick');
  for (const [engine, name] of [['google', 'Google'], ['brave', 'Brave Search']]) {
    const selector = `[data-engine="${engine}"]`;
    assert.deepEqual(await spoken(page, selector), { name, pressed: await page.getAttribute(selector, 'aria-pressed') });
  }
  await page.keyboard.press('Escape');
  await page.click('#settings');
  const switches = await page.$$eval('#contents .switch, #contents .yes', bs => bs.map((b, i) => { b.dataset.probe = i; return b.closest('.row').querySelector('h3, span').textContent; }));
  assert.ok(switches.includes('Modo Ahorro') && switches.includes('Ocultar reloj'), switches.join(', '));
  const heard = [];
  for (const [i, label] of switches.entries()) {
    const selector = `[data-probe="${i}"]`;
    const before = await spoken(page, selector);
    await page.click(selector);
    const after = await spoken(page, selector);
    if (before.name !== label || after.name !== label || before.pressed === after.pressed) heard.push(`${label}: ${JSON.stringify(before)} then ${JSON.stringify(after)}`);
  }
  assert.deepEqual(heard, []);
  s.check();
  await s.close();
});

// [view, native state changes, how to open it (none: the page itself)]
const RINGED = [
  ['inicio', {}, null],
  ...VIEWS.filter(([name]) => ['accesos', 'ajustes', 'cursores', 'cuenta-registro', 'cuenta-ingreso', 'cuenta-perfil'].includes(name)),
];

test('Tab to every control of the page and of each panel: its focus ring is drawn, 2 px or wider', async () => {
  const unringed = [];
  for (const [name, over, open] of RINGED) {
    const s = await openPage(browser, null);
    const { page } = s;
    await patchNative(page, home.url, n => ({ ...n, ...over, prefs: { links: LINKS, ...n.prefs } }));
    await page.goto(home.url);
    await settled(page);
    if (open) await open(page);
    await animationsDone(page);
    let reached = 0;
    for (let i = 0; i < 200; i++) {
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return null;
        if (e.dataset.ringSeen) return 'again';
        e.dataset.ringSeen = 'yes';
        const css = getComputedStyle(e);
        return { what: e.id || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.tagName, style: css.outlineStyle, width: parseFloat(css.outlineWidth) };
      });
      if (!ring) continue;
      if (ring === 'again') break;
      reached++;
      if (ring.style === 'none' || !(ring.width >= 2)) unringed.push(`${name}: ${ring.what} (${ring.style} ${ring.width} px)`);
    }
    assert.ok(reached > 2, `${name}: Tab reaches its controls`);
    s.check();
    await s.close();
  }
  assert.deepEqual(unringed, []);
});
