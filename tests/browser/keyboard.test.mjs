// The page by keyboard alone: focus in the panels stays in sight, the engine menu answers the
// arrow keys and closes when the focus leaves it, and removing a quick link keeps the focus in
// the list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, patchNative, routeActions, settled, animationsDone, until, sleep } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const LINKS = [{ name: 'Wikipedia', url: 'https://es.wikipedia.org/' }, { name: 'noticias', url: 'https://www.abc.com.py/' },
  { name: 'clima', url: 'https://clima.example/' }];

// [panel, native state changes, how to open it]
const PANELS = [
  ['accesos', {}, page => page.click('#add')],
  ['ajustes', {}, page => page.click('#settings')],
  ['filtro', {}, page => page.click('#shield')],
  ['reloj', {}, page => page.click('#clock')],
  ['cursores', {}, page => page.click('#cursors')],
  ['cuenta-registro', { google: true }, async page => {
    await page.click('#account');
    await page.getByText('Leer términos y política de privacidad').click();
  }],
  ['cuenta-ingreso', {}, async page => {
    await page.route(/./, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
    await page.click('#account');
    await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  }],
  ['cuenta-perfil', { user: 'ana_99', identity: {} }, page => page.click('#account')],
];

test('a focused control of a panel is never under its sticky head nor past its bottom, Tab and Shift+Tab', async () => {
  for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 800 }]) {
    for (const [name, over, open] of PANELS) {
      const s = await openPage(browser, null, { viewport });
      const { page } = s;
      await patchNative(page, home.url, n => ({ ...n, ...over, prefs: { links: LINKS, ...n.prefs } }));
      await page.goto(home.url);
      await settled(page);
      await open(page);
      await animationsDone(page);
      for (const key of ['Tab', 'Shift+Tab']) {
        const hidden = [];
        let visited = 0;
        // Round the panel once: from the close button back to it.
        await page.focus('#close');
        for (let i = 0; i < 200; i++) {
          await page.keyboard.press(key);
          const seen = await page.evaluate(() => {
            const e = document.activeElement;
            if (e.id === 'close') return 'close';
            if (!document.getElementById('contents').contains(e)) return null;
            const r = e.getBoundingClientRect(), head = document.querySelector('#box .head').getBoundingClientRect();
            const box = document.getElementById('box').getBoundingClientRect();
            const fits = r.top >= head.bottom - 0.5 && r.bottom <= box.bottom + 0.5 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
            return { fits, what: (e.getAttribute('aria-label') || e.textContent).trim().slice(0, 30) };
          });
          if (seen === 'close') break;
          if (!seen) continue;
          visited++;
          if (!seen.fits) hidden.push(seen.what);
        }
        assert.ok(visited > 1, `${name}: ${key} reaches the panel's controls`);
        assert.deepEqual(hidden, [], `${viewport.width}x${viewport.height} ${name} ${key}: focused controls hidden under the head or below`);
      }
      s.check();
      await s.close();
    }
  }
});

test('the engine menu: arrows, Home and End move, Escape closes to the picker, leaving it by Tab closes it', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  const focused = () => page.evaluate(() => document.activeElement.dataset.engine || document.activeElement.id);
  const open = () => page.evaluate(() => !document.getElementById('engines').hidden);

  await page.focus('#pick');
  await page.keyboard.press('ArrowDown');
  assert.equal(await open(), false, 'arrows do not open a closed menu');
  assert.equal(await focused(), 'pick');
  await page.keyboard.press('Enter');
  assert.equal(await open(), true);
  // [key, where the focus goes]: from the picker to the chosen engine, then around.
  for (const [key, to] of [['ArrowDown', 'google'], ['ArrowDown', 'brave'], ['ArrowDown', 'google'], ['ArrowUp', 'brave'],
    ['ArrowUp', 'google'], ['End', 'brave'], ['Home', 'google'], ['End', 'brave']]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), to, key);
    assert.equal(await open(), true, key);
  }
  assert.equal(await page.evaluate(() => scrollY), 0, 'the keys do not scroll the page');
  await page.keyboard.press('Escape');
  assert.equal(await open(), false);
  assert.equal(await focused(), 'pick', 'Escape leaves the focus on the picker');

  // Leaving by Tab, past the last engine, or by Shift+Tab from the picker closes the menu.
  // [keys after opening the menu from the picker, where the focus ends]
  for (const [keys, end] of [[['Tab', 'Tab', 'Tab'], 'q'], [['Shift+Tab'], 'account'], [['ArrowUp', 'Tab'], 'q']]) {
    await page.focus('#pick');
    await page.keyboard.press('Enter');
    assert.equal(await open(), true, keys.join(' '));
    for (const key of keys) await page.keyboard.press(key);
    assert.equal(await focused(), end, keys.join(' '));
    assert.equal(await open(), false, keys.join(' ') + ' closes the menu');
  }
  // Choosing by keyboard still works: the engine is set and the focus is in the query field.
  await page.focus('#pick');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'brave');
  await page.keyboard.press('Enter');
  assert.equal(await open(), false);
  assert.equal(await focused(), 'q');
  assert.equal(await page.textContent('#engineName'), 'Brave');
  s.check();
  await s.close();
});

test('after "Quitar" the focus is on the next row\'s "Quitar", the last row\'s, then on the name field', async () => {
  const s = await openPage(browser, null);
  const { page } = s;
  await patchNative(page, home.url, n => ({ ...n, prefs: { links: LINKS } }));
  await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  await page.goto(home.url);
  await page.click('#add');
  const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  // [the row removed, where the focus goes]
  for (const [removed, to] of [['Wikipedia', 'Quitar noticias'], ['clima', 'Quitar noticias'], ['noticias', 'Nombre']]) {
    await page.getByRole('button', { name: 'Quitar ' + removed }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#heading'), 'Accesos rápidos');
    assert.equal(await focused(), to, 'after removing ' + removed);
  }
  assert.deepEqual(await page.$$eval('#nav .fav', as => as.length), 0);
  // The panel still closes back to the button that opened it.
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'add');
  s.check();
  await s.close();
});

// A held key sends its keydown again and again (repeat set), about every 30 ms.
async function holdEnter(page, repeats) {
  await page.keyboard.down('Enter');
  for (let i = 0; i < repeats; i++) {
    await sleep(30);
    await page.keyboard.down('Enter');
  }
  await page.keyboard.up('Enter');
}

test('Enter held down acts once: on "Quitar" one link goes, in an account field one action is sent', async () => {
  const stored = () => { try { return JSON.parse(home.read('inicio.json')).links.map(l => l.name); } catch { return null; } };
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.evaluate(links => { state.links = links; save(); render(); }, LINKS);
  await until(() => stored()?.length === 3, 5000, 'the stored links');
  await page.click('#add');
  await page.getByRole('button', { name: 'Quitar Wikipedia' }).focus();
  await holdEnter(page, 23);
  await sleep(300);
  assert.deepEqual(await page.evaluate(() => state.links.map(l => l.name)), ['noticias', 'clima']);
  await until(() => stored()?.length === 2, 5000, 'the stored links after the removal');
  assert.deepEqual(stored(), ['noticias', 'clima']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Quitar noticias');
  // The next press is a press of its own.
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => state.links.map(l => l.name)), ['clima']);
  s.check();
  await s.close();

  // In the sign-in form a held Enter would send the login again after each quick refusal.
  const t = await openPage(browser, null);
  const sent = [];
  await routeActions(t.page, home.url, body => { sent.push(body.action); return 'invalid'; });
  await t.page.goto(home.url);
  await t.page.click('#account');
  await t.page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await t.page.getByLabel('Nombre de usuario').fill('ana_99');
  await t.page.getByLabel('Contraseña de Malvora').fill('contraseña1');
  await holdEnter(t.page, 23);
  await t.page.waitForFunction(() => document.querySelector('#contents .notice').textContent !== '');
  await sleep(300);
  assert.deepEqual(sent.filter(a => a === 'login'), ['login']);
  t.check();
  await t.close();
});
