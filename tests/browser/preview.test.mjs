// The page opened from a file: preview mode, preferences in the browser's storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, shownWords, openPage, PAGE_URL, toast, settled } from './helpers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('preview mode shows its own texts and disables the launcher-only switches', async () => {
  const s = await openPage(browser, PAGE_URL);
  const { page } = s;
  assert.equal(await page.title(), 'Malvora · Inicio');
  assert.equal(await page.textContent('#perf'), 'Malvora   ·   Inicio web');
  assert.equal(await page.textContent('#shield'), 'Protección');
  assert.equal(await page.textContent('#account'), 'Mi cuenta');

  await page.click('#settings');
  assert.equal(await page.textContent('#heading'), 'Ajustes');
  const sections = await page.$$eval('#contents h3', hs => hs.map(h => h.textContent));
  assert.deepEqual(sections, ['Zona horaria', 'Actualizaciones de inicio', 'Personalizar inicio', 'Tirsel IA', 'Modo Ahorro', 'Filtro de anuncios', 'Fondo de montaña', 'Malvora 0.5.0']);
  const eco = page.getByRole('button', { name: 'Modo Ahorro' });
  const filter = page.getByRole('button', { name: 'Filtro de anuncios' });
  assert.equal(await eco.isDisabled(), true);
  assert.equal(await filter.isDisabled(), true);
  assert.equal(await shownWords(eco), 'Activo');
  const text = await page.textContent('#contents');
  assert.ok(text.includes('Ahorro y filtro disponibles en la app de Windows.'));
  assert.ok(text.includes('Disponible en la aplicación.'));
  assert.ok(text.includes('La vista previa utiliza tu navegador actual.'));
  await page.keyboard.press('Escape');

  await page.click('#account');
  assert.equal(await page.textContent('#heading'), 'Cuenta local');
  assert.equal(await page.textContent('#contents'), 'Para crear una cuenta, abrí la aplicación de Windows.');
  s.check();
  await s.close();
});

test('preferences live under malvora3 and survive a reload; damaged storage gives the defaults', async () => {
  const s = await openPage(browser, PAGE_URL);
  const { page } = s;
  await page.evaluate(() => localStorage.removeItem('malvora3'));
  await page.reload();
  await page.click('#pick');
  await page.click('[data-engine="brave"]');
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('malvora3')));
  assert.equal(stored.engine, 'brave');
  assert.equal(stored.profile, undefined, 'preview stores the preferences object alone');
  assert.deepEqual(stored.links, []);

  await page.reload();
  assert.equal(await page.textContent('#engineName'), 'Brave');

  await page.evaluate(() => localStorage.setItem('malvora3', '{"engine":'));
  await page.reload();
  assert.equal(await page.textContent('#engineName'), 'Google');

  // Wrong types fall back member by member; what is right is kept.
  await page.evaluate(() => localStorage.setItem('malvora3', JSON.stringify({
    engine: 'bing', links: 'x', ai: 7, plain: 'yes', noClock: 1, hue: '45', zone: 5, compact: true, cursor: 'big',
  })));
  await page.reload();
  await settled(page);
  const state = await page.evaluate(() => state);
  assert.equal(state.engine, 'google');
  assert.deepEqual(state.links, []);
  assert.equal(state.ai, await page.evaluate(() => AI));
  assert.equal(state.plain, false);
  assert.equal(state.noClock, undefined);
  assert.equal(state.hue, undefined);
  assert.equal(state.compact, true);
  assert.equal(await page.isVisible('#clock'), true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true);
  assert.ok((await page.innerHTML('#sky')).startsWith('<svg'));
  s.check();
  await s.close();
});

test('storage that refuses writes keeps the change for the session and says so', async () => {
  const s = await openPage(browser, PAGE_URL, {
    before: (_page, context) => context.addInitScript(() => {
      Storage.prototype.setItem = () => { throw new DOMException('refused', 'QuotaExceededError'); };
    }),
  });
  const { page } = s;
  await page.click('#pick');
  await page.click('[data-engine="brave"]');
  await toast(page, 'Solo se guardará durante esta sesión');
  assert.equal(await page.textContent('#engineName'), 'Brave');
  s.check();
  await s.close();
});

test('a message shows for three seconds, and a new one replaces it and starts the time again', async () => {
  const s = await openPage(browser, null, { before: page => page.clock.install() });
  const { page } = s;
  await page.goto(PAGE_URL);
  const shown = () => page.evaluate(() => document.getElementById('toast').classList.contains('show'));
  const refuse = async () => {
    await page.click('#add');
    await page.getByRole('button', { name: 'Añadir acceso' }).click();
    await page.keyboard.press('Escape');
  };
  await refuse();
  assert.equal(await page.textContent('#toast'), 'Ingresá un nombre y una dirección HTTPS');
  await page.clock.runFor(2000);
  assert.equal(await shown(), true);
  await page.click('#pick');
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new Error('refused'); }; });
  await page.click('[data-engine="brave"]');
  assert.equal(await page.textContent('#toast'), 'Solo se guardará durante esta sesión');
  await page.clock.runFor(2000);
  assert.equal(await shown(), true, 'the time started again with the new message');
  await page.clock.runFor(1001);
  assert.equal(await shown(), false);
  s.check();
  await s.close();
});

test('stored preferences with a "__proto__" member: the page renders with Brave and a plain object', async () => {
  const s = await openPage(browser, PAGE_URL);
  const { page } = s;
  // [stored text, whether the scenery is plain]: a member under "__proto__" is never taken, not even as a prototype.
  for (const [text, plain] of [['{"__proto__":{},"engine":"brave"}', false], ['{"__proto__":{"plain":true,"engine":"google"},"engine":"brave"}', false]]) {
    await page.evaluate(t => localStorage.setItem('malvora3', t), text);
    await page.reload();
    await settled(page);
    assert.equal(await page.textContent('#engineName'), 'Brave', text);
    assert.deepEqual(await page.evaluate(() => [Object.getPrototypeOf(state) === Object.prototype, Object.hasOwn(state, '__proto__'), state.plain, state.engine]),
      [true, false, plain, 'brave'], text);
    // What it saves next is a plain object too.
    await page.click('#pick');
    await page.click('[data-engine="google"]');
    assert.deepEqual(Object.keys(JSON.parse(await page.evaluate(() => localStorage.getItem('malvora3')))).includes('__proto__'), false, text);
  }
  s.check();
  await s.close();
});
