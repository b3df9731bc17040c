// The account panel: its modes, the checks before anything is sent, the replies, and the
// Google verification polling. Action replies are given by the test (routeActions); the page
// itself and its headers come from the launcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { launchBrowser, openPage, startLauncher, patchNative, routeActions, until, sleep, PAGE_FILE, CSP } from './helpers.mjs';
import { grab, changed } from './pixels.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const RULES = 'Usá de 3 a 22 letras sin tildes, números o guion bajo y una contraseña de 10 caracteres o más.';
const EMAIL = 'Ingresá un correo válido y aceptá las condiciones.';
const MISMATCH = 'Las contraseñas no coinciden.';
const REGISTER_FAILED = 'No se pudo crear la cuenta. Revisá el correo, el usuario y los intentos recientes.';
const LOGIN_FAILED = 'Datos incorrectos o demasiados intentos. Esperá un minuto y reintentá.';
const NO_REPLY = 'No se pudo completar la operación.';

// Opens the account panel on a page whose native state has `over` laid on it; `answer`
// gives each action's reply. Returns the page session and the list of actions sent.
async function accountPanel(over, answer = () => 'invalid', { viewport, clock = false } = {}) {
  const s = await openPage(browser, null, { viewport });
  const actions = [];
  await patchNative(s.page, home.url, n => ({ ...n, ...over }));
  await routeActions(s.page, home.url, body => { actions.push({ ...body, at: Date.now() }); return answer(body); });
  if (clock) await s.page.clock.install();
  await s.page.goto(home.url);
  await s.page.click('#account');
  return { ...s, actions, notice: () => s.page.textContent('#contents .notice') };
}
const names = actions => actions.map(a => a.action);

// Whether the notice line stands inside the visible part of the panel and of the window.
const noticeInView = page => page.evaluate(() => {
  const n = document.querySelector('#contents .notice').getBoundingClientRect(), b = document.getElementById('box').getBoundingClientRect();
  return n.height > 0 && n.top >= b.top && n.bottom <= b.bottom && n.bottom <= innerHeight;
});

async function fillRegister(page, { name = 'Ana_99', password = 'contraseña1', confirm = password, email = 'ana@example.com', accept = true } = {}) {
  if (email !== null) await page.getByLabel('Correo electrónico').fill(email);
  await page.getByLabel('Nombre de usuario').fill(name);
  await page.getByLabel('Contraseña de Malvora').fill(password);
  await page.getByLabel('Confirmar contraseña').fill(confirm);
  await page.getByLabel('Acepto los términos de uso y privacidad').setChecked(accept);
}

test('a page that does not know the launcher offers no account functions', async () => {
  const s = await accountPanel({ api: 302 });
  assert.equal(await s.page.textContent('#heading'), 'Actualizar Malvora');
  assert.equal(await s.page.textContent('#contents'), 'Para gestionar cuentas con correo y las condiciones nuevas, instalá Malvora 0.5.0.');
  s.check();
  await s.close();
});

test('register mode: texts, the consent block and the create button that follows the box', async () => {
  const s = await accountPanel({});
  const { page } = s;
  assert.equal(await page.textContent('#heading'), 'Cuenta de Malvora');
  assert.equal(await page.getByRole('button', { name: 'Crear cuenta' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await page.getByRole('button', { name: 'Iniciar sesión' }).getAttribute('aria-pressed'), 'false');
  const text = await page.textContent('#contents');
  for (const t of ['Elegí cómo registrar tu correo.', 'o usá cualquier correo', 'Correo declarado; no se verifica ni envía un mensaje.',
    'Usá una contraseña distinta a la de tu correo. Cuenta local, sin sincronización.', 'Leer términos y política de privacidad']) assert.ok(text.includes(t), t);
  const google = page.getByRole('button', { name: 'Google · pendiente de activación' });
  assert.equal(await google.isDisabled(), true);
  // No maxlength: a text over its limit is refused with a message rather than cut short.
  const fields = await page.$$eval('#contents input', is => is.map(i => [i.type, i.maxLength, i.placeholder, i.autocomplete]));
  assert.deepEqual(fields.map(f => f.slice(0, 2)), [['email', -1], ['text', -1], ['password', -1], ['password', -1], ['checkbox', -1]]);
  assert.equal(fields[2][2], '10 caracteres o más');
  assert.equal(fields[2][3], 'new-password');
  assert.equal(fields[3][2], 'Repetí tu contraseña');

  const terms = page.locator('.terms');
  assert.equal(await terms.isVisible(), false);
  await page.getByText('Leer términos y política de privacidad').click();
  const body = await terms.textContent();
  const lines = body.split('\n');
  assert.equal(lines[0], 'MALVORA BROWSER — TÉRMINOS DE USO Y PRIVACIDAD');
  assert.equal(lines[1], 'Versión 2026-12-18 · Edición experimental 0.5.0');
  const sections = lines.filter(l => /^\d\. /.test(l));
  assert.deepEqual(sections, ['1. Uso del programa', '2. Estado experimental', '3. Cuenta de Malvora', '4. Acceso con Google',
    '5. Datos y servicios', '6. Seguridad, cambios y eliminación', '7. Licencias y vigencia']);
  assert.ok(body.includes('%LOCALAPPDATA%\\MalvoraBrowser'));
  // Our own Spanish: voseo throughout, and the computer is "equipo" and nothing else, a word
  // that names no team here.
  assert.deepEqual(body.match(/\b(uses|visites|envíes|olvidas|puedes|tienes|elige|cancela|instala)\b/gi), null, 'no tuteo');
  assert.deepEqual(body.match(/\b(computadora|ordenador|PC)\b/gi), null, 'one word for the computer');
  assert.deepEqual([...body.matchAll(/(\S+) (equipos?)\b/g)].map(m => m[1]).filter(w => !['este', 'dañar'].includes(w)), [], '"equipo" is the computer');
  assert.ok(body.length > 2400 && body.length < 3000, `terms of ${body.length} characters`);
  const box = await terms.evaluate(e => [e.clientHeight, e.scrollHeight, getComputedStyle(e).overflowY]);
  assert.ok(box[0] <= 200 && box[1] > box[0] && box[2] === 'auto', 'the terms scroll in a box of at most 200 pixels');

  const create = page.getByRole('button', { name: 'Crear mi cuenta' });
  const consent = page.getByLabel('Acepto los términos de uso y privacidad');
  assert.equal(await create.isDisabled(), true);
  await consent.check();
  assert.equal(await create.isDisabled(), false);
  await consent.uncheck();
  assert.equal(await create.isDisabled(), true);
  assert.deepEqual(s.actions, []);
  s.check();
  await s.close();
});

test('the checks run in order before anything is sent', async () => {
  const s = await accountPanel({});
  const { page } = s;
  const create = page.getByRole('button', { name: 'Crear mi cuenta' });
  // [fields, the notice]
  const cases = [
    [{ name: 'ab' }, RULES],
    [{ name: '  ab  ' }, RULES],
    [{ name: 'peña_1' }, RULES],
    [{ name: 'ana-99' }, RULES],
    [{ password: '123456789' }, RULES],
    [{ password: 'ñ'.repeat(65) }, 'Usá una contraseña de 128 caracteres como máximo; cada letra con tilde, ñ y algunos símbolos cuentan como dos o más.'],
    [{ name: 'ab', email: '' }, RULES],
    [{ email: '' }, EMAIL],
    [{ email: 'ana@' }, EMAIL],
    [{ email: 'ana example.com' }, EMAIL],
    [{ confirm: 'contraseña2' }, MISMATCH],
    [{ email: 'no', confirm: 'otra' }, EMAIL],
  ];
  for (const [fields, message] of cases) {
    await page.evaluate(() => { document.getElementById('box').scrollTop = 0; });
    await fillRegister(page, fields);
    await create.click();
    assert.equal(await s.notice(), message, JSON.stringify(fields));
    assert.equal(await noticeInView(page), true, 'the notice is in view: ' + JSON.stringify(fields));
  }
  assert.deepEqual(s.actions, [], 'a failed check sends nothing');

  // Ten characters that are not ASCII make more than ten bytes: the page lets them through.
  await fillRegister(page, { name: '  Ana_99 ', password: 'ñandutí€ñá', email: '  ana@example.com ' });
  await create.click();
  await until(() => s.actions.length === 1, 5000, 'the register action');
  const { at, ...sent } = s.actions[0];
  assert.deepEqual(sent, { action: 'register', name: 'Ana_99', password: 'ñandutí€ñá', email: 'ana@example.com', accept: true, provider: 'email' });
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, REGISTER_FAILED);
  assert.equal(await noticeInView(page), true, 'the reply\'s notice is in view');
  assert.equal(await create.isDisabled(), false, 'the button works again after "invalid"');
  s.check();
  await s.close();
});

test('replies: "ok" reloads, a closed connection and any other text leave the button usable', async () => {
  let reply = null;
  const s = await accountPanel({}, () => reply);
  const { page } = s;
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await until(() => names(s.actions).includes('google_cancel'), 5000, 'google_cancel on the login tab');
  assert.deepEqual(Object.keys(s.actions[0]).filter(k => k !== 'at'), ['action'], 'Google actions carry only the action');
  assert.match(await page.getByRole('button', { name: 'Iniciar sesión' }).last().getAttribute('class'), /\bbtn\b/);
  assert.equal(await page.textContent('#contents').then(t => t.includes('Ingresá con tu nombre de usuario y contraseña propia de Malvora.')), true);
  assert.equal(await page.getByLabel('Contraseña de Malvora').getAttribute('autocomplete'), 'current-password');
  assert.equal(await page.getByLabel('Correo electrónico').count(), 0);
  const login = page.locator('#contents .btn');
  await page.getByLabel('Nombre de usuario').fill('ana_99');
  await page.getByLabel('Contraseña de Malvora').fill('123456789');
  await login.click();
  assert.equal(await s.notice(), RULES);
  await page.getByLabel('Contraseña de Malvora').fill('contraseña1');

  await login.click();
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, NO_REPLY);
  assert.equal(await login.isDisabled(), false);
  const { at, ...sent } = s.actions.at(-1);
  assert.deepEqual(sent, { action: 'login', name: 'ana_99', password: 'contraseña1', email: '', accept: false, provider: 'email' });

  reply = { status: 404, text: '' };
  await login.click();
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, LOGIN_FAILED);
  assert.equal(await login.isDisabled(), false);

  reply = 'ok';
  const reloaded = page.waitForEvent('load');
  await login.click();
  await reloaded;
  assert.equal(await page.isHidden('#veil'), true);
  s.check();
  await s.close();
});

test('profile mode: identity card, completing the e-mail, and signing out', async () => {
  let s = await accountPanel({ user: 'ana_99', identity: {} });
  let { page } = s;
  assert.equal(await page.textContent('#account'), 'ana_99');
  let text = await page.textContent('#contents');
  for (const t of ['Cuenta local de Malvora. Tus ajustes se cifran en esta PC.', '@ana_99', 'Sin correo asociado', 'Completá tu cuenta',
    'No hay recuperación por correo ni sincronización. Cerrá las pestañas anteriores cuando cambies de cuenta.']) assert.ok(text.includes(t), t);
  assert.ok(!text.includes('Correo sin verificar'));
  const saveEmail = page.getByRole('button', { name: 'Guardar correo' });
  await page.getByLabel('Correo electrónico').fill('ana@example.com');
  await saveEmail.click();
  assert.equal(await s.notice(), EMAIL, 'the consent box is needed');
  await page.getByLabel('Acepto los términos de uso y privacidad').check();
  await page.getByLabel('Correo electrónico').fill('ana@');
  await saveEmail.click();
  assert.equal(await s.notice(), EMAIL);
  assert.deepEqual(s.actions, []);
  await page.getByLabel('Correo electrónico').fill(' ana@example.com ');
  await saveEmail.click();
  await until(() => s.actions.length === 1, 5000, 'set_email');
  let { at, ...sent } = s.actions[0];
  assert.deepEqual(sent, { action: 'set_email', name: '', password: '', email: 'ana@example.com', accept: true, provider: 'email' });
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, LOGIN_FAILED);
  assert.equal(await saveEmail.isDisabled(), false);
  s.check();
  await s.close();

  s = await accountPanel({ user: 'ana_99', identity: { email: 'ana@gmail.com', provider: 'google', verified: true } }, () => 'ok');
  page = s.page;
  text = await page.textContent('#contents');
  assert.ok(text.includes('ana@gmail.com') && text.includes('✓ Correo verificado con Google'));
  assert.equal(await page.getByText('Completá tu cuenta').count(), 0);
  const reloaded = page.waitForEvent('load');
  await page.getByRole('button', { name: 'Cerrar sesión' }).click();
  await reloaded;
  ({ at, ...sent } = s.actions[0]);
  assert.deepEqual(sent, { action: 'logout', name: '', password: '', email: '', accept: false, provider: 'email' });
  s.check();
  await s.close();

  s = await accountPanel({ user: 'ana_99', identity: { email: 'ana@example.com', provider: 'email', verified: false } });
  text = await s.page.textContent('#contents');
  assert.ok(text.includes('ana@example.com') && text.includes('Correo sin verificar'));
  await s.close();
});

test('Google: start refused, then polling until verified, "Usar otro correo", and a late failure', async () => {
  const statuses = [];
  let start = 'invalid';
  const s = await accountPanel({ google: true }, body => {
    if (body.action === 'google_start') return start;
    if (body.action === 'google_status') return statuses.shift() ?? '{"state":"waiting"}';
    return body.action === 'google_cancel' ? 'ok' : 'invalid';
  });
  const { page } = s;
  const button = page.getByRole('button', { name: 'Continuar con Google' });
  const line = page.locator('.gline');
  assert.equal(await button.locator('.i-google').count(), 1, 'the G mark');
  await button.click();
  await page.waitForFunction(() => document.querySelector('.gline').textContent === 'Google no está disponible. Usá un correo local.');
  assert.equal(await button.isDisabled(), false);

  start = 'ok';
  statuses.push('{"state":"waiting"}', '{"state":"idle"}', '{"email":"ana.g@gmail.com","state":"verified"}');
  await button.click();
  assert.equal(await button.isDisabled(), true);
  assert.equal(await line.textContent(), 'Se abrirá el navegador predeterminado para autorizar Google.');
  await page.waitForFunction(() => document.querySelector('.gline').textContent.startsWith('Cuenta de Google autorizada.'), null, { timeout: 10000 });
  const polls = s.actions.filter(a => a.action === 'google_status');
  assert.equal(polls.length, 3);
  for (let i = 1; i < polls.length; i++) assert.ok(polls[i].at - polls[i - 1].at >= 1500, 'polls come about 1,600 ms apart');
  const email = page.getByLabel('Correo electrónico');
  assert.equal(await email.inputValue(), 'ana.g@gmail.com');
  assert.equal(await email.getAttribute('readonly'), '');
  // The verified address is no "cualquier correo": the divider that offers one goes.
  assert.equal(await page.getByText('o usá cualquier correo').isVisible(), false);
  assert.equal(await page.locator('.hint').textContent(), '✓ Verificado por Google. Elegí tu usuario y contraseña de Malvora.');
  assert.equal(await button.isDisabled(), true);
  await sleep(1800);
  assert.equal(s.actions.filter(a => a.action === 'google_status').length, 3, 'polling stopped');

  await fillRegister(page, { email: null });
  await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
  await until(() => names(s.actions).includes('register'), 5000, 'register');
  assert.equal(s.actions.find(a => a.action === 'register').provider, 'google');
  assert.equal(s.actions.find(a => a.action === 'register').email, 'ana.g@gmail.com');

  await page.getByRole('button', { name: 'Usar otro correo' }).click();
  await until(() => names(s.actions).filter(n => n === 'google_cancel').length === 1, 5000, 'google_cancel');
  assert.equal(await page.getByLabel('Correo electrónico').getAttribute('readonly'), null);
  assert.equal(await page.getByText('o usá cualquier correo').isVisible(), true);
  await fillRegister(page, { email: 'ana@example.com' });
  await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
  await until(() => names(s.actions).filter(n => n === 'register').length === 2, 5000, 'second register');
  assert.equal(s.actions.filter(a => a.action === 'register')[1].provider, 'email');

  // expired, failed and an unreadable reply each end the polling with their line.
  for (const [reply, message] of [['{"state":"expired"}', 'No se completó la autorización. Reintentá o registrá tu correo.'],
    ['{"state":"failed"}', 'No se completó la autorización. Reintentá o registrá tu correo.'], ['<html>', 'No se pudo comprobar Google.']]) {
    statuses.push(reply);
    await page.getByRole('button', { name: 'Continuar con Google' }).click();
    await page.waitForFunction(t => document.querySelector('.gline').textContent === t, message, { timeout: 10000 });
    assert.equal(await page.getByRole('button', { name: 'Continuar con Google' }).isDisabled(), false);
  }
  s.check();
  await s.close();
});

test('abandoning Google polling cancels the flow at once; the panel reopened starts afresh', async () => {
  const cancels = actions => names(actions).filter(n => n === 'google_cancel').length;
  // [how the polling is abandoned, whether the panel is opened again right away]
  const ways = [
    ['Escape', page => page.keyboard.press('Escape'), true],
    ['the close button', page => page.click('#close'), true],
    ['a click on the veil', page => page.mouse.click(100, 400), false],
    ['the login form', page => page.getByRole('button', { name: 'Iniciar sesión' }).click(), false],
  ];
  for (const [way, abandon, reopen] of ways) {
    const s = await accountPanel({ google: true }, body => body.action === 'google_status' ? '{"state":"waiting"}' : 'ok');
    const { page } = s;
    await page.getByRole('button', { name: 'Continuar con Google' }).click();
    await until(() => names(s.actions).includes('google_status'), 5000, 'the first poll');
    await abandon(page);
    if (reopen) await page.click('#account');
    await until(() => cancels(s.actions) > 0, 5000, 'google_cancel after ' + way);
    const after = s.actions.slice(s.actions.findIndex(a => a.action === 'google_cancel'));
    await sleep(2000);
    assert.deepEqual(names(s.actions).slice(-after.length - 1), ['google_status', ...names(after)], way + ': the cancel comes before any further poll');
    assert.equal(cancels(s.actions), 1, way + ': one cancel');
    assert.equal(names(s.actions).filter(n => n === 'google_status').length, 1, way + ': no poll after the cancel');
    if (reopen) {
      const google = page.getByRole('button', { name: 'Continuar con Google' });
      assert.equal(await google.isDisabled(), false, way + ': the reopened panel offers Google afresh');
      assert.equal(await page.textContent('.gline'), '');
    }
    s.check();
    await s.close();
  }

  // Closed while the start is on its way: the flow it started is cancelled when it answers.
  let answerStart;
  const started = new Promise(resolve => { answerStart = resolve; });
  const s = await accountPanel({ google: true }, body => body.action === 'google_start' ? started : body.action === 'google_status' ? '{"state":"waiting"}' : 'ok');
  await s.page.getByRole('button', { name: 'Continuar con Google' }).click();
  await until(() => names(s.actions).includes('google_start'), 5000, 'google_start');
  await s.page.keyboard.press('Escape');
  await s.page.click('#account');
  answerStart('ok');
  await until(() => cancels(s.actions) === 1, 5000, 'google_cancel after the late start');
  await sleep(2000);
  assert.deepEqual(names(s.actions), ['google_start', 'google_cancel']);
  assert.equal(await s.page.getByRole('button', { name: 'Continuar con Google' }).isDisabled(), false);
  s.check();
  await s.close();
});

// A request sent while the page is left is out of the test browser's sight, so this page comes
// from a stand-in for the launcher that records what reaches it.
test('leaving the page during Google polling cancels the flow', async () => {
  const native = { api: 303, channel: 'Sin canal', eco: true, google: true, identity: {}, ms: 80, prefs: {}, shield: true, user: '', version: 500 };
  const page = fs.readFileSync(PAGE_FILE, 'utf8').replace('/*NATIVE*/null', () => JSON.stringify(native));
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', d => { body += d; });
    req.on('end', () => {
      let action = '';
      try { action = JSON.parse(body).action; } catch {}
      if (req.method === 'POST') seen.push([action, req.headers['x-malvora']]);
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Security-Policy': CSP });
      res.end(req.method === 'GET' ? page : action === 'google_status' ? '{"state":"waiting"}' : 'ok');
    });
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  try {
    const s = await openPage(browser, `http://127.0.0.1:${server.address().port}/inicio/prueba`);
    await s.page.click('#account');
    await s.page.getByRole('button', { name: 'Continuar con Google' }).click();
    await until(() => seen.some(([a]) => a === 'google_status'), 5000, 'the first poll');
    await s.page.keyboard.press('F4');
    await until(() => s.navigations.length, 5000, 'leaving');
    await until(() => seen.some(([a]) => a === 'google_cancel'), 5000, 'google_cancel');
    assert.deepEqual(seen.at(-1), ['google_cancel', 'preferences']);
    s.check();
    await s.close();
  } finally {
    server.close();
  }
});

test('a verified Google address is dropped once the launcher would no longer give it (180 s after the start)', async () => {
  // [how the time passes: timers run (the drop timer fires), or only the clock moves (a throttled tab)]
  for (const pass of ['timers', 'clock only']) {
    const replies = { google_start: 'ok', google_status: '{"email":"ana.g@gmail.com","state":"verified"}' };
    const s = await accountPanel({ google: true }, body => replies[body.action] ?? 'invalid', { clock: true });
    const { page } = s;
    const start = await page.evaluate(() => Date.now());
    await page.getByRole('button', { name: 'Continuar con Google' }).click();
    await until(() => page.evaluate(() => poll !== 0), 5000, 'the polling');
    await page.clock.runFor(1600);
    await until(() => page.evaluate(() => document.querySelector('.gline').textContent.startsWith('Cuenta de Google autorizada.')), 5000, 'verified');
    await fillRegister(page, { email: null });
    const email = page.getByLabel('Correo electrónico');
    await page.clock.runFor(170000);
    assert.equal(await email.inputValue(), 'ana.g@gmail.com', pass + ': still usable before 180 s');
    if (pass === 'timers') await page.clock.runFor(10000);
    else await page.clock.setSystemTime(start + 181000);
    if (pass === 'clock only') await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
    assert.equal(await email.inputValue(), '', pass);
    assert.equal(await email.getAttribute('readonly'), null, pass);
    assert.equal(await page.locator('.hint').textContent(), 'Correo declarado; no se verifica ni envía un mensaje.');
    assert.equal(await page.textContent('.gline'), 'No se completó la autorización. Reintentá o registrá tu correo.');
    assert.equal(await page.getByRole('button', { name: 'Continuar con Google' }).isDisabled(), false);
    await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
    assert.equal(await s.notice(), EMAIL, pass + ': nothing is sent to fail');
    assert.ok(!names(s.actions).includes('register'), pass);
    // Another address typed in its place registers as a declared one.
    await email.fill('ana@example.com');
    await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
    await until(() => names(s.actions).includes('register'), 5000, 'register');
    assert.equal(s.actions.find(a => a.action === 'register').provider, 'email');
    s.check();
    await s.close();
  }
});

test('Enter in a field does what the panel\'s button does, checks included', async () => {
  const fill = {
    register: page => fillRegister(page),
    unticked: page => fillRegister(page, { accept: false }),
    login: async page => {
      await page.getByRole('button', { name: 'Iniciar sesión' }).click();
      await page.getByLabel('Nombre de usuario').fill('ana_99');
      await page.getByLabel('Contraseña de Malvora').fill('contraseña1');
    },
    short: async page => {
      await page.getByRole('button', { name: 'Iniciar sesión' }).click();
      await page.getByLabel('Nombre de usuario').fill('ana_99');
      await page.getByLabel('Contraseña de Malvora').fill('corta');
    },
    email: async page => {
      await page.getByLabel('Correo electrónico').fill('ana@example.com');
      await page.getByLabel('Acepto los términos de uso y privacidad').check();
    },
  };
  // [native state, how the panel is filled, the field Enter is pressed in, the action sent or the notice]
  const cases = [
    [{}, 'register', 'Confirmar contraseña', 'register'],
    [{}, 'register', 'Contraseña de Malvora', 'register'],
    [{}, 'register', 'Nombre de usuario', 'register'],
    [{}, 'unticked', 'Contraseña de Malvora', EMAIL],
    [{}, 'login', 'Contraseña de Malvora', 'login'],
    [{}, 'short', 'Contraseña de Malvora', RULES],
    [{ user: 'ana_99', identity: {} }, 'email', 'Correo electrónico', 'set_email'],
  ];
  for (const [over, how, where, expected] of cases) {
    const s = await accountPanel(over, () => 'invalid');
    const { page } = s;
    await fill[how](page);
    await page.getByLabel(where).press('Enter');
    if (expected === RULES || expected === EMAIL) {
      assert.equal(await s.notice(), expected, how + ' ' + where);
      assert.equal(await noticeInView(page), true);
      await sleep(300);
      assert.deepEqual(names(s.actions).filter(n => !n.startsWith('google')), [], how + ': nothing sent');
    } else {
      await until(() => names(s.actions).includes(expected), 5000, expected + ' after Enter in ' + where);
      await page.waitForFunction(() => document.querySelector('#contents .notice').textContent !== '');
      assert.equal(names(s.actions).filter(n => n === expected).length, 1);
    }
    s.check();
    await s.close();
  }
});

test('a long e-mail address wraps inside the identity card', async () => {
  const email = 'ana.maria.gonzalez.de.la.cruz.villalba.1987@universidad-nacional-de-asuncion.edu.py';
  for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 800 }]) {
    const s = await accountPanel({ user: 'a_very_long_user_name1', identity: { email, provider: 'google', verified: true } }, () => 'invalid', { viewport });
    const { page } = s;
    const fit = await page.evaluate(() => {
      const card = document.querySelector('.who').getBoundingClientRect(), box = document.getElementById('box');
      const out = [...document.querySelectorAll('.who p, .who strong')].filter(e => {
        const r = e.getBoundingClientRect();
        return r.right > card.right + 0.5 || e.scrollWidth > e.clientWidth;
      }).map(e => e.textContent);
      return { out, sideways: box.scrollWidth > box.clientWidth };
    });
    assert.deepEqual(fit, { out: [], sideways: false }, `${viewport.width}px`);
    assert.ok((await page.textContent('.who')).includes(email));
    s.check();
    await s.close();
  }
});

test('the focus never falls to the page: after a refused action, Google and "Usar otro correo"', async () => {
  const focused = page => page.evaluate(() => {
    const e = document.activeElement;
    return e === document.body ? 'body' : e.classList.contains('notice') ? 'notice' : e.classList.contains('gline') ? 'gline'
      : e.getAttribute('aria-label') || e.labels?.[0]?.firstChild.textContent || e.textContent;
  });
  // [reply, how the panel is filled, the button, the notice]
  const refusals = [
    ['invalid', page => fillRegister(page), 'Crear mi cuenta', REGISTER_FAILED],
    [null, page => fillRegister(page), 'Crear mi cuenta', NO_REPLY],
    ['invalid', async page => {
      await page.getByRole('button', { name: 'Iniciar sesión' }).click();
      await page.getByLabel('Nombre de usuario').fill('ana_99');
      await page.getByLabel('Contraseña de Malvora').fill('contraseña1');
    }, 'Iniciar sesión', LOGIN_FAILED],
  ];
  for (const [reply, fill, button, message] of refusals) {
    const s = await accountPanel({}, body => body.action === 'google_cancel' ? 'ok' : reply);
    const { page } = s;
    await fill(page);
    await page.locator('#contents .btn').click();
    await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, message);
    assert.equal(await focused(page), 'notice', button + ': the focus on the message');
    assert.equal(await page.locator('#contents .btn').isDisabled(), false);
    s.check();
    await s.close();
  }

  const statuses = [];
  let start = 'invalid';
  const s = await accountPanel({ google: true }, body => {
    if (body.action === 'google_start') return start;
    if (body.action === 'google_status') return statuses.shift() ?? '{"state":"waiting"}';
    return 'ok';
  });
  const { page } = s;
  const google = page.getByRole('button', { name: 'Continuar con Google' });
  await google.click();
  await page.waitForFunction(() => document.querySelector('.gline').textContent === 'Google no está disponible. Usá un correo local.');
  assert.equal(await focused(page), 'gline', 'a refused start: the focus on its line');

  start = 'ok';
  statuses.push('{"state":"waiting"}', '{"email":"ana.g@gmail.com","state":"verified"}');
  await google.click();
  assert.equal(await focused(page), 'gline', 'while the browser is out: the focus on the line');
  await page.waitForFunction(() => document.querySelector('.gline').textContent.startsWith('Cuenta de Google autorizada.'), null, { timeout: 10000 });
  assert.equal(await focused(page), 'Nombre de usuario', 'verified: the focus on the field that needs the user');

  await page.getByRole('button', { name: 'Usar otro correo' }).click();
  assert.equal(await focused(page), 'Correo electrónico', '"Usar otro correo": the focus on the address field');

  // Where the person has put the focus while Google answers, it stays.
  statuses.push('{"state":"waiting"}', '{"email":"ana.g@gmail.com","state":"verified"}');
  await google.click();
  await page.getByLabel('Contraseña de Malvora').focus();
  await page.waitForFunction(() => document.querySelector('.gline').textContent.startsWith('Cuenta de Google autorizada.'), null, { timeout: 10000 });
  assert.equal(await focused(page), 'Contraseña de Malvora');

  await page.getByRole('button', { name: 'Usar otro correo' }).click();
  statuses.push('{"state":"expired"}');
  await google.click();
  await page.waitForFunction(() => document.querySelector('.gline').textContent === 'No se completó la autorización. Reintentá o registrá tu correo.', null, { timeout: 10000 });
  assert.equal(await focused(page), 'gline', 'expired: the focus on its line');
  s.check();
  await s.close();
});

test('a user name, password or address over its limit is refused with a message naming it, never sent cut', async () => {
  const USER_MAX = 'Usá un nombre de usuario de 22 caracteres como máximo.';
  const PASSWORD_MAX = 'Usá una contraseña de 128 caracteres como máximo; cada letra con tilde, ñ y algunos símbolos cuentan como dos o más.';
  const EMAIL_MAX = 'Usá un correo de 254 caracteres como máximo.';
  const s = await accountPanel({});
  const { page } = s;
  // Typed in as a paste puts it: at once, through the field's own editing.
  const paste = async (label, text) => {
    await page.getByLabel(label).fill('');
    await page.getByLabel(label).focus();
    await page.keyboard.insertText(text);
    assert.equal(await page.getByLabel(label).inputValue(), text, label + ': the field holds the whole text');
  };
  const longEmail = 'ana1@' + ['a', 'b', 'c', 'd'].map(c => c.repeat(61)).join('.') + '.py';
  assert.equal(longEmail.length, 255);
  // [name, password, email, the notice]
  const cases = [
    ['ana_' + 'x'.repeat(26), 'contraseña1', 'ana@example.com', USER_MAX],
    ['a'.repeat(23), 'contraseña1', 'ana@example.com', USER_MAX],
    ['ana_99', 'p'.repeat(200), 'ana@example.com', PASSWORD_MAX],
    ['ana_99', 'p'.repeat(129), 'ana@example.com', PASSWORD_MAX],
    ['ana_99', 'ñ'.repeat(65), 'ana@example.com', PASSWORD_MAX],
    ['ana_99', 'contraseña1', longEmail, EMAIL_MAX],
  ];
  for (const [name, password, email, message] of cases) {
    await paste('Correo electrónico', email);
    await paste('Nombre de usuario', name);
    await paste('Contraseña de Malvora', password);
    await paste('Confirmar contraseña', password);
    await page.getByLabel('Acepto los términos de uso y privacidad').check();
    await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
    assert.equal(await s.notice(), message, `${name.length}, ${password.length}, ${email.length}`);
  }
  assert.deepEqual(s.actions, [], 'nothing is sent');
  // At the limits everything goes out whole.
  const whole = { name: 'a'.repeat(22), password: 'ñ'.repeat(64), email: longEmail.slice(1) };
  await paste('Correo electrónico', whole.email);
  await paste('Nombre de usuario', whole.name);
  await paste('Contraseña de Malvora', whole.password);
  await paste('Confirmar contraseña', whole.password);
  await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
  await until(() => s.actions.length === 1, 5000, 'the register action');
  assert.deepEqual([s.actions[0].name, s.actions[0].password, s.actions[0].email], [whole.name, whole.password, whole.email]);
  s.check();
  await s.close();
});

test('a slow sign-in shows that the panel is working, and the wait ends with the reply', async () => {
  const s = await accountPanel({}, async () => { await sleep(2500); return 'invalid'; });
  const { page } = s;
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await page.getByLabel('Nombre de usuario').fill('ana_99');
  await page.getByLabel('Contraseña de Malvora').fill('contraseña1');
  const login = page.locator('#contents .btn');
  await page.mouse.move(1, 1);
  // What a merely disabled button looks like, to tell the busy state from it.
  await login.evaluate(b => { b.disabled = true; });
  const box = await login.boundingBox();
  const disabled = await grab(page, box);
  await login.evaluate(b => { b.disabled = false; });
  await login.click();
  await page.mouse.move(1, 1);
  await page.waitForFunction(() => document.getElementById('contents').getAttribute('aria-busy') === 'true', null, { timeout: 1500 });
  assert.equal(await login.isDisabled(), true);
  assert.equal(await login.getAttribute('aria-busy'), 'true');
  assert.ok(changed(disabled, await grab(page, box)) > 0.01, 'the button shows more than being disabled');
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, LOGIN_FAILED, { timeout: 5000 });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('contents').getAttribute('aria-busy'), document.querySelector('#contents .btn').getAttribute('aria-busy')]), [null, null]);
  assert.equal(await login.isDisabled(), false);
  s.check();
  await s.close();
});

test('a notice from the launcher about the stored settings stands in the profile panel, and signing out still works', async () => {
  const NOTICE = 'No se pudieron leer tus ajustes guardados: ves los de fábrica. El archivo queda guardado aparte cuando cambies algo o vuelvas a iniciar sesión.';
  const s = await accountPanel({ user: 'ana_99', identity: { email: 'ana@example.com', provider: 'email', verified: false }, prefs: {}, notice: NOTICE }, () => 'ok');
  const { page } = s;
  const shown = page.locator('#contents p', { hasText: NOTICE });
  assert.equal(await shown.count(), 1, 'the notice is shown once');
  assert.ok(await shown.isVisible());
  const reloaded = page.waitForEvent('load');
  await page.getByRole('button', { name: 'Cerrar sesión' }).click();
  await reloaded;
  assert.deepEqual(names(s.actions), ['logout']);
  s.check();
  await s.close();
  // Text is text: markup in a notice is never parsed.
  const t = await accountPanel({ user: 'ana_99', identity: {}, notice: '<b id="injected">x</b>' });
  assert.equal(await t.page.locator('#injected').count(), 0);
  assert.ok((await t.page.textContent('#contents')).includes('<b id="injected">x</b>'));
  await t.close();
});
