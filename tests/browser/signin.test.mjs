// The account panel against the real launcher: accounts created, signed into and out of through
// the page, with the preferences kept in the signed-in user's vault; a registration whose
// address Google verifies, with Google played by the build's fake opener and fake curl.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, startLauncher, fakeGoogle, until } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const LOGIN_FAILED = 'Datos incorrectos o demasiados intentos. Esperá un minuto y reintentá.';

// Clicks `button` and waits for the reload that a successful action brings.
async function reloadingClick(page, button) {
  const loaded = page.waitForEvent('load', { timeout: 15000 });
  await button.click();
  await loaded;
}

test('register, come back signed in, keep a preference in the vault, sign out and in again', async () => {
  const s = await openPage(browser, home.url);
  const { page } = s;
  const password = 'contraseña segura';
  await page.click('#account');
  await page.getByLabel('Correo electrónico').fill('ana@example.com');
  await page.getByLabel('Nombre de usuario').fill('ana_99');
  await page.getByLabel('Contraseña de Malvora').fill(password);
  await page.getByLabel('Confirmar contraseña').fill(password);
  await page.getByLabel('Acepto los términos de uso y privacidad').check();
  await reloadingClick(page, page.getByRole('button', { name: 'Crear mi cuenta' }));

  // The reloaded page carries the new session.
  assert.equal(await page.textContent('#account'), 'ana_99');
  await page.click('#account');
  const card = await page.textContent('.who');
  assert.ok(card.includes('@ana_99') && card.includes('ana@example.com') && card.includes('Correo sin verificar'), card);
  await page.keyboard.press('Escape');

  // A preference saved now goes to the vault, sealed: the profile's files never show it.
  const files = () => fs.readdirSync(home.profile);
  const before = fs.existsSync(path.join(home.profile, 'inicio.json')) ? home.read('inicio.json') : null;
  await page.click('#pick');
  await page.click('[data-engine="brave"]');
  const vault = await until(() => files().find(f => /^user-.*\.vault$/i.test(f)), 5000, 'the vault file');
  await until(() => page.evaluate(() => queue.then(() => true)), 5000, 'the save');
  assert.equal(await page.evaluate(() => document.getElementById('toast').classList.contains('show')), false, 'the save was accepted');
  const sealed = fs.readFileSync(path.join(home.profile, vault));
  assert.ok(!sealed.includes('brave'), 'the vault is not plain text');
  assert.equal(fs.existsSync(path.join(home.profile, 'inicio.json')) ? home.read('inicio.json') : null, before, 'the signed-out preferences are untouched');
  assert.ok(files().some(f => /^account-.*\.phc$/i.test(f)), 'the password file');

  // Signed out: the page is back to the signed-out preferences.
  await page.click('#account');
  await reloadingClick(page, page.getByRole('button', { name: 'Cerrar sesión' }));
  assert.equal(await page.textContent('#account'), 'Mi cuenta');
  assert.equal(await page.textContent('#engineName'), 'Google');

  // A wrong password is refused; the right one (Enter in the field) brings the vault back.
  await page.click('#account');
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await page.getByLabel('Nombre de usuario').fill('ana_99');
  await page.getByLabel('Contraseña de Malvora').fill('otra contraseña');
  await page.locator('#contents .btn').click();
  await page.waitForFunction(t => document.querySelector('#contents .notice').textContent === t, LOGIN_FAILED, { timeout: 15000 });
  await page.getByLabel('Contraseña de Malvora').fill(password);
  const loaded = page.waitForEvent('load', { timeout: 15000 });
  await page.getByLabel('Contraseña de Malvora').press('Enter');
  await loaded;
  assert.equal(await page.textContent('#account'), 'ana_99');
  assert.equal(await page.textContent('#engineName'), 'Brave');
  assert.equal(await page.getAttribute('#engineIcon', 'class'), 'i i-brave');

  // The same name cannot be taken twice.
  await page.click('#account');
  await reloadingClick(page, page.getByRole('button', { name: 'Cerrar sesión' }));
  await page.click('#account');
  await page.getByLabel('Correo electrónico').fill('otra@example.com');
  await page.getByLabel('Nombre de usuario').fill('ana_99');
  await page.getByLabel('Contraseña de Malvora').fill(password);
  await page.getByLabel('Confirmar contraseña').fill(password);
  await page.getByLabel('Acepto los términos de uso y privacidad').check();
  await page.getByRole('button', { name: 'Crear mi cuenta' }).click();
  await page.waitForFunction(() => document.querySelector('#contents .notice').textContent.startsWith('No se pudo crear la cuenta.'), null, { timeout: 15000 });
  s.check();
  await s.close();
});

test('register with an address verified by Google, through the default browser', async () => {
  const google = fakeGoogle({ email: 'Ana.Perez@example.com', email_verified: true, sub: '10769150350006150715113082367' });
  const launcher = await startLauncher({ installFiles: google.installFiles, env: google.env });
  try {
    const s = await openPage(browser, launcher.url);
    const { page } = s;
    assert.equal(await page.evaluate(() => native.google), true);
    await page.click('#account');
    await page.getByRole('button', { name: 'Continuar con Google' }).click();
    await page.waitForFunction(() => document.querySelector('.gline').textContent.startsWith('Cuenta de Google autorizada.'), null, { timeout: 30000 });
    assert.equal(google.record('verdict').trim(), 'ok', google.record('url'));
    assert.match(google.record('reply'), /^HTTP\/1\.1 200 OK/);
    const email = page.getByLabel('Correo electrónico');
    assert.equal(await email.inputValue(), 'Ana.Perez@example.com');
    assert.equal(await email.getAttribute('readonly'), '');

    await page.getByLabel('Nombre de usuario').fill('ana_g');
    await page.getByLabel('Contraseña de Malvora').fill('una clave larga');
    await page.getByLabel('Confirmar contraseña').fill('una clave larga');
    await page.getByLabel('Acepto los términos de uso y privacidad').check();
    await reloadingClick(page, page.getByRole('button', { name: 'Crear mi cuenta' }));
    assert.equal(await page.textContent('#account'), 'ana_g');
    await page.click('#account');
    const card = await page.textContent('.who');
    assert.ok(card.includes('Ana.Perez@example.com') && card.includes('✓ Correo verificado con Google'), card);

    // No secret of the sign-in reached a command line or the profile's files.
    const secrets = [google.secret, 'ya29.pagina', 'fake-code'];
    for (const run of google.runs()) for (const secret of secrets) assert.ok(!JSON.stringify(run.args).includes(secret), secret);
    for (const name of fs.readdirSync(launcher.profile, { recursive: true })) {
      const file = path.join(launcher.profile, name);
      if (!fs.statSync(file).isFile()) continue;
      const bytes = fs.readFileSync(file);
      for (const secret of secrets) assert.ok(!bytes.includes(secret), `${secret} in ${name}`);
    }
    s.check();
    await s.close();
  } finally {
    await launcher.stop();
    google.remove();
  }
});

test('a Google sign-in left waiting is cancelled in the launcher when the panel closes', async () => {
  const google = fakeGoogle({ email: 'ana@example.com', email_verified: true, sub: '1' });
  google.steer('none');
  const launcher = await startLauncher({ installFiles: google.installFiles, env: google.env });
  try {
    const s = await openPage(browser, launcher.url);
    const { page } = s;
    const status = () => page.evaluate(() => api('google_status'));
    await page.click('#account');
    await page.getByRole('button', { name: 'Continuar con Google' }).click();
    await until(() => google.record('url'), 15000, 'the authorization page');
    assert.equal(await status(), '{"state":"waiting"}');
    // Closed and opened again at once, within one polling tick.
    await page.keyboard.press('Escape');
    await page.click('#account');
    await until(async () => await status() === '{"state":"idle"}', 5000, 'the flow cancelled');
    assert.equal(await page.getByRole('button', { name: 'Continuar con Google' }).isDisabled(), false);
    s.check();
    await s.close();
  } finally {
    await launcher.stop();
    google.remove();
  }
});
