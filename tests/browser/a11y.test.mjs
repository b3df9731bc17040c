// Accessibility (axe, focus, keyboard) of the page and of every panel, with screenshots of each
// at a laptop's and a large screen's size (written to out/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, patchNative, axe, screenshot, settled } from './helpers.mjs';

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

for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
  test(`axe finds nothing serious, ${viewport.width}x${viewport.height}, and the screenshots`, async () => {
    for (const [name, over, open] of VIEWS) {
      const s = await openPage(browser, null, { viewport, timezoneId: 'America/Asuncion' });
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
    await preview.page.goto(new URL('../../home_page/home.html', import.meta.url).href);
    await settled(preview.page);
    await preview.page.click('#account');
    await preview.page.waitForTimeout(350);
    await screenshot(preview.page, 'vista-previa-cuenta');
    assert.deepEqual(await axe(preview.page), [], 'preview');
    await preview.close();
  });
}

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
