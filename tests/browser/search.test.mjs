// Search destinations, quick links and the AI address, on the page as the launcher serves it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, toast, clearToast, until, sleep, screenshot, animationsDone } from './helpers.mjs';
import { grab, changed } from './pixels.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const google = q => 'https://www.google.com/search?q=' + encodeURIComponent(q);

// [typed, engine, where the page goes]
const DESTINATIONS = [
  ['gatos negros', 'google', google('gatos negros')],
  ['  café con leche  ', 'google', google('café con leche')],
  ['gatos', 'brave', 'https://search.brave.com/search?q=gatos'],
  ['¿qué hora es? & más', 'google', google('¿qué hora es? & más')],
  ['example.com', 'google', 'https://example.com/'],
  ['Sub.Example.COM/ruta?x=1#y', 'google', 'https://sub.example.com/ruta?x=1#y'],
  ['example.com:8443', 'google', 'https://example.com:8443/'],
  ['mi-sitio.example.org:8080/a', 'brave', 'https://mi-sitio.example.org:8080/a'],
  ['example.com/una ruta', 'google', google('example.com/una ruta')],
  ['http://example.com/plano', 'google', 'http://example.com/plano'],
  ['HTTPS://example.com/', 'google', 'https://example.com/'],
  ['localhost:3000', 'google', google('localhost:3000')],
  ['example', 'google', google('example')],
  ['https://ana:clave@example.com/', 'google', google('https://ana:clave@example.com/')],
  ['ana:clave@example.com', 'google', google('ana:clave@example.com')],
  ['example.com:99999', 'google', google('example.com:99999')],
  ['example..com', 'google', google('example..com')],
];

test('the search destination table', async () => {
  for (const [typed, engine, expected] of DESTINATIONS) {
    const s = await openPage(browser, home.url, { before: page => page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback()) });
    const { page } = s;
    if (engine === 'brave') {
      await page.click('#pick');
      await page.click('[data-engine="brave"]');
    }
    await page.fill('#q', typed);
    await page.click('#go');
    await until(() => s.navigations.length, 5000, 'navigation for ' + typed);
    const target = new URL(expected);
    target.hash = '';
    assert.equal(s.navigations[0], target.href, typed);
    s.check();
    await s.close();
  }
});

test('an empty or blank query goes nowhere', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  // The field stays required for assistive technology, but the browser's own bubble never shows.
  await page.evaluate(() => { window.invalid = 0; document.getElementById('q').addEventListener('invalid', () => window.invalid++); });
  await page.press('#q', 'Enter');
  await page.click('#go');
  assert.deepEqual(await page.evaluate(() => [window.invalid, document.getElementById('q').required]), [0, true]);
  await page.fill('#q', '    ');
  await page.press('#q', 'Enter');
  await page.waitForTimeout(300);
  assert.deepEqual(s.navigations, []);
  assert.equal(page.url(), home.url);
  s.check();
  await s.close();
});

test('quick links: only https addresses under 1,024 characters, at most six, each removable', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  const addLink = async (name, url) => {
    await clearToast(page);
    await page.click('#add');
    assert.equal(await page.textContent('#heading'), 'Accesos rápidos');
    await page.fill('[aria-label="Nombre"]', name);
    await page.fill('[aria-label="Dirección"]', url);
    await page.getByRole('button', { name: 'Añadir acceso' }).click();
  };
  const favs = () => page.$$eval('#nav .fav', as => as.map(a => [a.textContent, a.title, a.href]));

  await addLink('wiki', '  es.wikipedia.org/wiki/Paraguay ');
  assert.equal(await page.isHidden('#veil'), true, 'the panel closes after adding');
  assert.deepEqual(await favs(), [['Wwiki', 'wiki', 'https://es.wikipedia.org/wiki/Paraguay']]);
  // The new tile stands between the fixed tiles and "Añadir".
  assert.deepEqual(await page.$$eval('#nav > *', es => es.map(e => e.textContent)),
    ['YouTube', 'Gmail', 'Spotify', 'Malvora', 'GitHub', 'Wwiki', '+Añadir']);

  // A host that names no site is refused too, though the browser's parser would escape it.
  const deadHosts = [['espacio', 'exa mple.com'], ['escape', 'https://exa%20mple.com/'], ['signo', 'ex!ample.com'], ['coma', 'https://a,b.example/'],
    ['llaves', 'ex{a}mple.com'], ['con ruta', 'exa mple.com/ruta']];
  for (const [name, url] of [['plano', 'http://plano.example'], ['', 'https://sin-nombre.example'], ['nada', ''], ['clave', 'https://ana:x@clave.example'], ['ftp', 'ftp://archivo.example'], ...deadHosts]) {
    await addLink(name, url);
    await toast(page, 'Ingresá un nombre y una dirección HTTPS');
    assert.equal(await page.isVisible('#veil'), true);
    await page.keyboard.press('Escape');
  }
  for (let i = 2; i <= 6; i++) await addLink('sitio ' + i, `https://s${i}.example`);
  assert.equal((await favs()).length, 6);
  await addLink('séptimo', 'https://siete.example');
  await toast(page, 'Quitá un acceso para añadir otro');
  await page.keyboard.press('Escape');
  assert.equal((await favs()).length, 6);

  await page.click('#add');
  await page.getByRole('button', { name: 'Quitar wiki' }).click();
  assert.equal(await page.textContent('#heading'), 'Accesos rápidos', 'the panel opens again after a removal');
  assert.equal(await page.getByRole('button', { name: /^Quitar / }).count(), 5);
  await page.keyboard.press('Escape');
  assert.deepEqual((await favs()).map(f => f[1]), ['sitio 2', 'sitio 3', 'sitio 4', 'sitio 5', 'sitio 6']);
  await until(() => JSON.parse(home.read('inicio.json')).links.length === 5, 5000, 'the stored links');

  // Saved links that fail the address check are skipped, whatever stands in storage.
  await page.evaluate(() => {
    state.links = [{ name: 'plano', url: 'http://plano.example/' }, { name: 'largo', url: 'https://l.example/' + 'x'.repeat(1006) },
      { name: 'justo', url: 'https://j.example/' + 'x'.repeat(1005) }, { name: 'hueco', url: 'https://exa%20mple.com/' }, { name: 'ok', url: 'https://ok.example/' }];
    render();
  });
  assert.deepEqual((await favs()).map(f => f[1]), ['justo', 'ok']);
  s.check();
  await s.close();
});

test('long addresses stay inside the quick-link panel, shown decoded and stored as entered', async () => {
  const wiki = 'https://es.wikipedia.org/wiki/Rep%C3%BAblica_del_Paraguay_y_su_historia_completa';
  // [typed, stored, shown in the panel]
  const rows = [
    [wiki, wiki, 'https://es.wikipedia.org/wiki/República_del_Paraguay_y_su_historia_completa'],
    ['es.wikipedia.org/wiki/República', 'https://es.wikipedia.org/wiki/Rep%C3%BAblica', 'https://es.wikipedia.org/wiki/República'],
    ['https://example.com/a%2Fb%20c?q=%26', 'https://example.com/a%2Fb%20c?q=%26', 'https://example.com/a%2Fb c?q=%26'],
    ['https://example.com/roto%E0%A4%A', 'https://example.com/roto%E0%A4%A', 'https://example.com/roto%E0%A4%A'],
    ['https://' + 'x'.repeat(60) + '.example/' + 'camino/'.repeat(20), 'https://' + 'x'.repeat(60) + '.example/' + 'camino/'.repeat(20), null],
  ];
  for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 800 }]) {
    const s = await openPage(browser, home.url, { viewport });
    const { page } = s;
    await page.evaluate(() => { state.links = []; save(); render(); });
    for (const [i, [typed]] of rows.entries()) {
      await page.click('#add');
      await page.fill('[aria-label="Nombre"]', 'Sitio con nombre ' + i);
      await page.fill('[aria-label="Dirección"]', typed);
      await page.getByRole('button', { name: 'Añadir acceso' }).click();
    }
    await until(() => JSON.parse(home.read('inicio.json')).links?.length === rows.length, 5000, 'the stored links');
    assert.deepEqual(JSON.parse(home.read('inicio.json')).links.map(l => l.url), rows.map(r => r[1]));
    await page.click('#add');
    await animationsDone(page);
    const shown = await page.$$eval('#contents .list small', ss => ss.map(e => e.textContent));
    rows.forEach(([, stored, text], i) => assert.equal(shown[i], text ?? stored, `${viewport.width}px row ${i}`));
    const fit = await page.evaluate(() => {
      const box = document.getElementById('box'), b = box.getBoundingClientRect();
      return {
        sideways: box.scrollWidth > box.clientWidth,
        out: [...box.querySelectorAll('.list li, .list button')].filter(e => { const r = e.getBoundingClientRect(); return r.left < b.left || r.right > b.right + 0.5; }).length,
      };
    });
    assert.deepEqual(fit, { sideways: false, out: 0 }, `${viewport.width}px: every "Quitar" stays in the panel`);
    await screenshot(page, 'accesos-largos');
    // The dock's tiles keep their place too.
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
    s.check();
    await s.close();
  }
});

test('a message about the quick-link form stands over the panel, sized to its text, off the form', async () => {
  const six = Array.from({ length: 6 }, (_, i) => ({ name: 'sitio ' + i, url: `https://s${i}.example/` }));
  // [window, saved links, how the form is sent, the message]
  const cases = [
    [{ width: 390, height: 800 }, six, 'click', 'Quitá un acceso para añadir otro'],
    [{ width: 683, height: 728 }, six, 'click', 'Quitá un acceso para añadir otro'],
    [{ width: 683, height: 728 }, six, 'Enter', 'Ingresá un nombre y una dirección HTTPS'],
    [{ width: 390, height: 800 }, [], 'click', 'Ingresá un nombre y una dirección HTTPS'],
    [{ width: 1366, height: 768 }, six, 'click', 'Quitá un acceso para añadir otro'],
  ];
  for (const [viewport, links, send, message] of cases) {
    const s = await openPage(browser, home.url, { viewport });
    const { page } = s;
    await page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
    await page.evaluate(l => { state.links = l; render(); }, links);
    await page.click('#add');
    await page.fill('[aria-label="Nombre"]', message.startsWith('Quitá') ? 'séptimo' : '');
    await page.fill('[aria-label="Dirección"]', 'https://siete.example');
    if (send === 'Enter') await page.press('[aria-label="Dirección"]', 'Enter');
    else await page.getByRole('button', { name: 'Añadir acceso' }).click();
    await toast(page, message);
    await animationsDone(page);
    const where = `${viewport.width}x${viewport.height} ${message} (${send})`;
    const fit = await page.evaluate(() => {
      const t = document.getElementById('toast'), r = t.getBoundingClientRect(), css = getComputedStyle(t);
      const panel = document.getElementById('box').getBoundingClientRect();
      const form = document.querySelector('#contents form').getBoundingClientRect();
      const pen = document.createElement('canvas').getContext('2d');
      pen.font = css.font;
      const natural = pen.measureText(t.textContent).width + ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((n, k) => n + parseFloat(css[k]), 0);
      const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      return {
        inWindow: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
        overPanel: r.left >= panel.left && r.right <= panel.right,
        sized: r.width >= Math.min(natural, panel.width - 32) - 1,
        offTheForm: !meets(r, form),
      };
    });
    assert.deepEqual(fit, { inWindow: true, overPanel: true, sized: true, offTheForm: true }, where);
    await screenshot(page, 'aviso-accesos');
    s.check();
    await s.close();
  }
});

test('the AI address: public https without query or fragment; F4 opens it', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  const builtIn = await page.evaluate(() => AI);
  assert.equal(await page.getAttribute('#ai', 'href'), builtIn);
  const setAddress = async text => {
    await clearToast(page);
    await page.click('#settings');
    const field = page.getByLabel('URL de Tirsel IA');
    assert.equal(await field.inputValue(), await page.getAttribute('#ai', 'href'));
    await field.fill(text);
    await page.getByRole('button', { name: 'Guardar enlace' }).click();
  };
  for (const bad of ['http://chat.example/', 'https://chat.example/?k=1', 'https://chat.example/#a', 'https://a:b@chat.example/', 'chat.example', '', 'https://chat exa.example/']) {
    await setAddress(bad);
    await toast(page, 'Usá una URL HTTPS pública sin claves ni parámetros');
    await page.keyboard.press('Escape');
  }
  assert.equal(await page.getAttribute('#ai', 'href'), builtIn);

  await setAddress('  https://Chat.Example/ia  ');
  await toast(page, 'Dirección actualizada');
  assert.equal(await page.isHidden('#veil'), true);
  assert.equal(await page.getAttribute('#ai', 'href'), 'https://chat.example/ia');
  await until(() => JSON.parse(home.read('inicio.json')).ai === 'https://chat.example/ia', 5000, 'the stored address');

  await page.keyboard.press('Alt+F4');
  await page.waitForTimeout(200);
  assert.deepEqual(s.navigations, []);
  await page.keyboard.press('F4');
  await until(() => s.navigations.length, 5000, 'F4');
  assert.equal(s.navigations[0], 'https://chat.example/ia');
  s.check();
  await s.close();
});

test('keyboard: "/" focuses the search unless typing or a panel is open; Escape closes', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.focus('#settings');
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  assert.equal(await page.inputValue('#q'), '', 'the key is not typed');
  await page.keyboard.type('a/b');
  assert.equal(await page.inputValue('#q'), 'a/b');
  await page.focus('#settings');
  await page.keyboard.press('Control+/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'settings');

  await page.click('#pick');
  assert.equal(await page.getAttribute('#pick', 'aria-expanded'), 'true');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#engines'), true);

  // Escape closes the menu and the panel but leaves what was typed, wherever the focus is.
  // [where the focus is when Escape comes]
  for (const where of ['#q', '#pick', 'panel']) {
    await page.fill('#q', 'gatos negros');
    await page.click('#pick');
    if (where === 'panel') await page.click('#settings');
    else await page.focus(where);
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#engines'), true, where);
    assert.equal(await page.isHidden('#veil'), true, where);
    assert.equal(await page.inputValue('#q'), 'gatos negros', where);
  }
  await page.focus('#q');
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#q'), 'gatos negros', 'Escape with nothing open');
  await page.fill('#q', '');
  await page.click('#pick');
  await page.click('h1');
  assert.equal(await page.isHidden('#engines'), true, 'a click outside closes the menu');

  await page.click('#settings');
  await page.keyboard.press('/');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'q');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#veil'), true);
  s.check();
  await s.close();
});

test('a link or AI address over its field\'s limit is refused with a message naming it, never saved cut', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.evaluate(() => { state.links = []; state.ai = AI; save(); render(); });
  const address = length => { const head = 'https://largo.example/'; return head + 'a'.repeat(length - head.length); };
  // Typed in as a paste puts it: at once, through the field's own editing.
  const paste = async (label, text) => {
    await page.getByLabel(label, { exact: true }).fill('');
    await page.getByLabel(label, { exact: true }).focus();
    await page.keyboard.insertText(text);
    assert.equal(await page.getByLabel(label, { exact: true }).inputValue(), text, label + ': the field holds the whole text');
  };
  const stored = () => JSON.parse(home.read('inicio.json'));
  // [name, address, the message, or null when it is added]
  const links = [
    ['sitio', address(546), 'Usá una dirección de 450 caracteres como máximo'],
    ['sitio', address(451), 'Usá una dirección de 450 caracteres como máximo'],
    ['un nombre de treinta caractere', 'https://corto.example/', 'Usá un nombre de 18 caracteres como máximo'],
    ['dieciocho letras y', address(450), null],
  ];
  for (const [name, url, message] of links) {
    await clearToast(page);
    await page.click('#add');
    await paste('Nombre', name);
    await paste('Dirección', url);
    await page.getByRole('button', { name: 'Añadir acceso' }).click();
    if (message) {
      await toast(page, message);
      assert.equal(await page.isVisible('#veil'), true, message + ': the panel stays open');
      assert.deepEqual(await page.evaluate(() => state.links), [], message + ': nothing added');
      await page.keyboard.press('Escape');
    } else {
      await until(() => stored().links?.length === 1, 5000, 'the stored link');
      assert.deepEqual(stored().links, [{ name, url }], 'a link at the limits is stored whole');
    }
  }

  for (const [url, message] of [[address(1100), 'Usá una dirección de 950 caracteres como máximo'], [address(951), 'Usá una dirección de 950 caracteres como máximo'], [address(950), 'Dirección actualizada']]) {
    await clearToast(page);
    await page.click('#settings');
    await paste('URL de Tirsel IA', url);
    await page.getByRole('button', { name: 'Guardar enlace' }).click();
    await toast(page, message);
    if (message !== 'Dirección actualizada') {
      assert.equal(await page.evaluate(() => state.ai), await page.evaluate(() => AI), url.length + ': the address is kept');
      await page.keyboard.press('Escape');
    }
  }
  await until(() => stored().ai === address(950), 5000, 'the stored AI address');
  s.check();
  await s.close();
});

test('internationalised domains show as typed, in Unicode, and are stored as the browser encodes them', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  // [stored host, the host shown]
  const hosts = [
    ['xn--andut-3saw.example', 'ñandutí.example'],
    ['xn--asuncin-q0a.gov.py', 'asunción.gov.py'],
    ['xn--mnchen-3ya.de', 'münchen.de'],
    ['xn--fiqs8s.cn', '中国.cn'],
    ['xn--nxasmm1c.gr', 'βόλος.gr'],
    ['xn--i-7iq.ws', 'i❤.ws'],
    ['sub.xn--caf-dma.com', 'sub.café.com'],
    ['xn--a.example', 'xn--a.example'],
    ['xn--zz.example', 'xn--zz.example'],
    ['xn--abc-.example', 'xn--abc-.example'],
    ['example.com', 'example.com'],
  ];
  for (const [stored, shown] of hosts) {
    assert.equal(await page.evaluate(h => unicodeHost(`https://${h}:8443/ruta?x=xn--a#b`), stored), `https://${shown}:8443/ruta?x=xn--a#b`, stored);
  }

  await page.evaluate(() => { state.links = []; state.ai = AI; save(); render(); });
  await page.click('#add');
  await page.fill('[aria-label="Nombre"]', 'Encaje');
  await page.fill('[aria-label="Dirección"]', 'ñandutí.example/encaje/Ñ');
  await page.getByRole('button', { name: 'Añadir acceso' }).click();
  const stored = () => JSON.parse(home.read('inicio.json'));
  await until(() => stored().links?.length === 1, 5000, 'the stored link');
  assert.equal(stored().links[0].url, 'https://xn--andut-3saw.example/encaje/%C3%91');
  assert.equal(await page.getAttribute('#nav .fav', 'href'), 'https://xn--andut-3saw.example/encaje/%C3%91');
  await page.click('#add');
  assert.equal(await page.textContent('#contents .list small'), 'https://ñandutí.example/encaje/Ñ');
  assert.equal(await page.getAttribute('#contents .list li > div', 'title'), 'https://ñandutí.example/encaje/Ñ');
  await screenshot(page, 'idn-accesos');
  await page.keyboard.press('Escape');

  // The AI address: shown as typed when the panel opens again; saved unchanged, stored the same.
  for (let round = 0; round < 2; round++) {
    await page.click('#settings');
    const field = page.getByLabel('URL de Tirsel IA');
    if (round === 0) await field.fill('https://Asunción.gov.py/ia');
    else assert.equal(await field.inputValue(), 'https://asunción.gov.py/ia');
    await page.getByRole('button', { name: 'Guardar enlace' }).click();
    await until(() => stored().ai === 'https://xn--asuncin-q0a.gov.py/ia', 5000, 'the stored AI address');
    assert.equal(await page.getAttribute('#ai', 'href'), 'https://xn--asuncin-q0a.gov.py/ia');
  }
  s.check();
  await s.close();
});

test('Enter while an input method composes a word commits the word; the next Enter searches', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  const cdp = await s.context.newCDPSession(page);
  const enter = async () => {
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  };
  await page.focus('#q');
  await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
  await enter();
  await sleep(300);
  assert.deepEqual(s.navigations, [], 'nothing searched during the composition');
  await cdp.send('Input.insertText', { text: 'にほん' });
  assert.equal(await page.inputValue('#q'), 'にほん');
  await enter();
  await until(() => s.navigations.length, 5000, 'the search');
  assert.equal(s.navigations[0], google('にほん'));
  s.check();
  await s.close();
});

test('a search that waits for a slow save shows that the page is working', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  await page.route(home.url, async route => {
    if (route.request().method() !== 'POST') return route.fallback();
    await sleep(2500);
    await route.fulfill({ body: 'ok' });
  });
  await page.click('#pick');
  await page.click('[data-engine="brave"]');
  await page.fill('#q', 'gatos');
  await page.mouse.move(1, 1);
  const go = await page.locator('#go').boundingBox();
  const idle = await grab(page, go);
  assert.equal(await page.getAttribute('#search', 'aria-busy'), null);
  await page.press('#q', 'Enter');
  await page.waitForFunction(() => document.getElementById('search').getAttribute('aria-busy') === 'true', null, { timeout: 1500 });
  const working = await grab(page, go);
  assert.ok(changed(idle, working) > 0.05, 'the "Ir" button shows the wait');
  await until(() => s.navigations.length, 10000, 'the search');
  assert.equal(s.navigations[0], 'https://search.brave.com/search?q=gatos');
  s.check();
  await s.close();
});
