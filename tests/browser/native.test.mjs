// The page as the launcher serves it: the native state reaches the page, and every change goes
// back to the launcher as a preferences request, in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, shownWords, openPage, startLauncher, recordPosts, patchNative, settled, toast, until, sleep } from './helpers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('the native state reaches the page', async () => {
  const home = await startLauncher({ machine: { eco: false, shield: false } });
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    assert.equal(await page.textContent('#perf'), 'Normal   ·   Inicio 500');
    assert.equal(await page.textContent('#shield'), 'Sin filtro');
    const ms = await page.evaluate(() => native.ms);
    assert.equal(typeof ms, 'number');

    await page.click('#settings');
    const eco = page.getByRole('button', { name: 'Modo Ahorro' });
    assert.equal(await eco.isDisabled(), false);
    assert.equal(await shownWords(eco), 'Inactivo');
    const text = await page.textContent('#contents');
    assert.ok(text.includes('Los cambios de rendimiento y filtro se aplican al reiniciar.'));
    assert.ok(text.includes('Revisión 500 · Canal sin configurar. Se comprueba al abrir y cada seis horas si hay un canal configurado. Abrí una pestaña para ver el último estado.'));
    assert.ok(text.includes(`Tiempo desde el arranque hasta la primera solicitud de inicio: ${(ms / 1000).toFixed(2)} s. Motor Servo 0.9.0.`));

    // Turning eco on differs from what the launcher started with: a restart is pending.
    await eco.click();
    assert.equal(await shownWords(eco), 'Activo');
    assert.ok((await page.textContent('#contents')).includes('Cerrá todas las ventanas de Malvora y volvé a abrirlo para aplicar los cambios.'));
    await until(() => /"eco":true/.test(home.read('machine.json')), 5000, 'machine.json');
    assert.equal(home.read('machine.json'), '{"eco":true,"shield":false}');
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('every change is posted as {profile, prefs} with X-Malvora, one after another, and stored', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    const posts = recordPosts(page);
    const events = [];
    page.on('request', r => { if (r.method() === 'POST') events.push('sent'); });
    page.on('requestfinished', r => { if (r.method() === 'POST') events.push('answered'); });
    for (const engine of ['brave', 'google', 'brave']) {
      await page.click('#pick');
      await page.click(`[data-engine="${engine}"]`);
    }
    await page.click('#settings');
    await page.getByRole('button', { name: /^Accesos compactos/ }).click();
    await until(() => events.filter(e => e === 'answered').length === 4, 10000, 'four answered saves');
    assert.deepEqual(events, ['sent', 'answered', 'sent', 'answered', 'sent', 'answered', 'sent', 'answered']);
    assert.deepEqual(posts.map(p => p.body.prefs.engine), ['brave', 'google', 'brave', 'brave']);
    assert.deepEqual(posts.map(p => p.body.prefs.compact), [undefined, undefined, undefined, true]);
    for (const p of posts) {
      assert.equal(p.headers['x-malvora'], 'preferences');
      assert.equal(new URL(p.url).pathname, new URL(home.url).pathname);
      assert.deepEqual(Object.keys(p.body), ['profile', 'prefs']);
      assert.equal(p.body.profile, '');
    }
    const stored = JSON.parse(home.read('inicio.json'));
    assert.equal(stored.engine, 'brave');
    assert.equal(stored.compact, true);
    assert.equal(home.read('machine.json'), '{"eco":true,"shield":true}');

    // The next load starts from what was stored.
    await page.reload();
    assert.equal(await page.textContent('#engineName'), 'Brave');
    assert.equal(await page.getAttribute('#engineIcon', 'class'), 'i i-brave');
    assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true);
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('a refused save says so and does not stop the saves behind it', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    let refuse = true;
    await page.route(home.url, route => {
      if (route.request().method() !== 'POST' || !refuse) return route.fallback();
      refuse = false;
      return route.fulfill({ status: 200, body: 'invalid' });
    });
    await page.click('#pick');
    await page.click('[data-engine="brave"]');
    await toast(page, 'No se pudo guardar el cambio en el equipo');
    assert.equal(await page.textContent('#engineName'), 'Brave', 'the change stays on screen');
    await page.click('#pick');
    await page.click('[data-engine="google"]');
    await until(() => { try { return JSON.parse(home.read('inicio.json')).engine === 'google'; } catch { return false; } }, 5000, 'the later save');

    // A save the launcher refuses outright (a profile that is not signed in) reads the same.
    await page.evaluate(() => { native.user = 'nadie'; });
    await page.click('#pick');
    await page.click('[data-engine="brave"]');
    await toast(page, 'No se pudo guardar el cambio en el equipo');
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('a search typed right after a change leaves only once the change is saved', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    let saved = 0, left = 0;
    await page.route(home.url, async route => {
      if (route.request().method() !== 'POST') return route.fallback();
      await sleep(2500);
      await route.fallback();
    });
    page.on('requestfinished', r => { if (r.method() === 'POST') saved = Date.now(); });
    page.on('request', r => { if (r.isNavigationRequest() && r.url().startsWith('https://')) left = Date.now(); });
    await page.click('#pick');
    await page.click('[data-engine="brave"]');
    await page.fill('#q', 'gatos negros');
    await page.press('#q', 'Enter');
    const pending = saved === 0;
    await until(() => s.navigations.length, 10000, 'the search');
    assert.equal(s.navigations[0], 'https://search.brave.com/search?q=gatos%20negros');
    assert.ok(pending, 'the search was sent while the save was still on its way');
    assert.ok(saved > 0 && left >= saved, 'the page left only after the save was answered');
    assert.equal(JSON.parse(home.read('inicio.json')).engine, 'brave');
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('a newer page revision and the channel status show in the status line and the settings', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, null);
    const { page } = s;
    await patchNative(page, home.url, n => ({ ...n, version: 501, channel: 'Actualizado <hoy> & listo' }));
    await page.goto(home.url);
    assert.equal(await page.textContent('#perf'), 'Ahorro   ·   Inicio 501');
    await page.click('#settings');
    assert.ok((await page.textContent('#contents')).includes('Revisión 501 · Actualizado <hoy> & listo. Se comprueba'));
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('stored preferences of any shape never break the page', async () => {
  const links = [
    { name: '</script><b>Hola', url: 'https://hola.example/' },
    { name: 'Plano', url: 'http://plano.example/' },
    { name: 'Largo', url: 'https://largo.example/' + 'x'.repeat(1010) },
    7, null, { name: 3, url: 'https://tres.example/' },
    ...Array.from({ length: 40 }, (_, i) => ({ name: 'Sitio ' + i, url: `https://s${i}.example/` })),
  ];
  const prefs = { engine: 'duck', cursor: 2.5, nativeCursor: true, zone: 'Marte/Olimpo', hue: 'rojo', links, ai: 'http://ia.example/', shield: 'no', eco: false, big: 'si', noDock: false };
  const home = await startLauncher({ profileFiles: { 'inicio.json': JSON.stringify(prefs) } });
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    assert.equal(await page.textContent('#engineName'), 'Google');
    const tiles = await page.$$eval('#nav .fav', as => as.map(a => [a.title, a.href, a.textContent]));
    assert.equal(tiles.length, 6);
    assert.deepEqual(tiles[0], ['</script><b>Hola', 'https://hola.example/', '<</script><b>Hola']);
    assert.deepEqual(tiles.slice(1).map(t => t[0]), ['Sitio 0', 'Sitio 1', 'Sitio 2', 'Sitio 3', 'Sitio 4']);
    assert.equal(await page.getAttribute('#ai', 'href'), await page.evaluate(() => AI));
    assert.equal(await page.evaluate(() => document.documentElement.style.cursor), '');
    assert.match(await page.textContent('#clock'), /^\d\d:\d\d$/);
    assert.equal(await page.evaluate(() => state.zone), '');
    // eco comes from the stored preferences, shield (not a boolean there) from the launcher.
    assert.deepEqual(await page.evaluate(() => [state.eco, state.shield]), [false, true]);
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('two tabs keep each other\'s changes: each takes in what the other saved before it saves', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, home.url);
    const a = s.page;
    const b = await s.context.newPage();
    const problems = [];
    b.on('pageerror', e => problems.push(e.message));
    await b.goto(home.url);
    await settled(b);
    const stored = () => { try { return JSON.parse(home.read('inicio.json')); } catch { return {}; } };
    // Tab A: Brave and the link "Wiki".
    await a.click('#pick');
    await a.click('[data-engine="brave"]');
    await a.click('#add');
    await a.getByLabel('Nombre').fill('Wiki');
    await a.getByLabel('Dirección').fill('es.wikipedia.org');
    await a.getByRole('button', { name: 'Añadir acceso' }).click();
    await until(() => stored().links?.length === 1, 5000, 'tab A\'s link stored');
    // Tab B, which loaded before those changes: "Ocultar reloj".
    await b.click('#settings');
    await b.getByRole('button', { name: 'Ocultar reloj' }).click();
    await until(() => stored().noClock === true, 5000, 'tab B\'s change stored');
    await sleep(300);
    const { engine, links, noClock } = stored();
    assert.deepEqual({ engine, links, noClock }, { engine: 'brave', links: [{ name: 'Wiki', url: 'https://es.wikipedia.org/' }], noClock: true });
    // Each tab shows the other's changes too, and a fresh load shows them all.
    for (const [tab, page] of [['A', a], ['B', b]]) {
      assert.equal(await page.textContent('#engineName'), 'Brave', tab);
      assert.deepEqual(await page.$$eval('#nav .fav', as => as.map(e => e.title)), ['Wiki'], tab);
      assert.equal(await page.isHidden('#clock'), true, tab);
    }
    // A switch of an open panel shows the state the other tab saved.
    await a.click('#settings');
    const row = a.getByRole('button', { name: 'Ocultar reloj' });
    assert.deepEqual([await row.getAttribute('aria-pressed'), await shownWords(row)], ['true', 'Sí']);
    await b.getByRole('button', { name: 'Ocultar reloj' }).click();
    await a.waitForFunction(() => !state.noClock, null, { timeout: 5000 });
    assert.deepEqual([await row.getAttribute('aria-pressed'), await shownWords(row)], ['false', 'No']);
    await until(() => stored().noClock === false, 5000, 'the clock shown again');
    await b.getByRole('button', { name: 'Ocultar reloj' }).click();
    await until(() => stored().noClock === true, 5000, 'the clock hidden again');
    await a.keyboard.press('Escape');
    await a.reload();
    assert.equal(await a.textContent('#engineName'), 'Brave');
    assert.equal(await a.isHidden('#clock'), true);
    assert.deepEqual(problems, []);
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

// The launcher puts the stored text into the script, where a "__proto__" member of an object
// literal sets its prototype: no member may come from there.
test('a stored "__proto__" member is passed over: the page renders the rest with a plain object', async () => {
  const home = await startLauncher({ profileFiles: { 'inicio.json': '{"__proto__":{"engine":"google","plain":true},"engine":"brave"}' } });
  try {
    const s = await openPage(browser, home.url);
    const { page } = s;
    assert.equal(await page.textContent('#engineName'), 'Brave');
    assert.equal(await page.getAttribute('[data-engine="brave"]', 'aria-pressed'), 'true');
    assert.deepEqual(await page.evaluate(() => [Object.getPrototypeOf(state) === Object.prototype, Object.hasOwn(state, '__proto__'), state.plain]), [true, false, false]);
    assert.equal(await page.evaluate(() => document.getElementById('sky').classList.contains('plain')), false);
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('a tile shows the first letter as a reader sees it: a whole flag, a joined emoji, an accented letter', async () => {
  // [link name, the tile's letter]
  const LETTERS = [['🇵🇾 Paraguay', '🇵🇾'], ['👩‍💻 Código', '👩‍💻'], ['ñandú', 'Ñ'], ['e\u0301xito', 'E\u0301'], ['1️⃣ uno', '1️⃣']];
  const links = LETTERS.map(([name], i) => ({ name, url: `https://s${i}.example/` }));
  const home = await startLauncher({ profileFiles: { 'inicio.json': JSON.stringify({ links }) } });
  try {
    const s = await openPage(browser, home.url);
    const shown = await s.page.$$eval('#nav .fav', as => as.map(a => [a.title, a.querySelector('.ic').textContent]));
    assert.deepEqual(shown, LETTERS);
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});

test('two tabs that change something at the same moment, each before hearing of the other, both keep both changes', async () => {
  const home = await startLauncher();
  try {
    const s = await openPage(browser, home.url);
    const a = s.page;
    const b = await s.context.newPage();
    await b.goto(home.url);
    await settled(b);
    const stored = () => { try { return JSON.parse(home.read('inicio.json')); } catch { return {}; } };
    // Tab B is busy for 400 ms and then hides the clock; tab A chooses Brave meanwhile, so that
    // B saves without having heard of A's change.
    await Promise.all([
      b.evaluate(() => { const t = Date.now(); while (Date.now() - t < 400) {} state.noClock = true; save(); personalize(); }),
      sleep(100).then(() => a.evaluate(() => { state.engine = 'brave'; save(); render(); })),
    ]);
    await until(() => stored().engine === 'brave' && stored().noClock === true, 5000, 'both changes stored').catch(() => {});
    await sleep(500);
    const { engine, noClock } = stored();
    assert.deepEqual({ engine, noClock }, { engine: 'brave', noClock: true });
    for (const [tab, page] of [['A', a], ['B', b]]) {
      assert.deepEqual(await page.evaluate(() => [state.engine, state.noClock]), ['brave', true], tab);
    }
    s.check();
    await s.close();
  } finally {
    await home.stop();
  }
});
