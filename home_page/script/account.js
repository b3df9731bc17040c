// ---- account ----
const TERMS = /*#text terms.txt*/'';

let mode = 'register', provider = 'email', poll = 0, ticket = 0, busy = false;
// Google: `waiting` while the launcher's flow may still wait for the browser; `dropGoogle` forgets
// a verified address, which the launcher gives to a registration only until 180 s after the start.
let waiting = false, dropTimer = 0, dropGoogle = null, googleDeadline = 0;
const GOOGLE_LIFE = 180000;
// Ends any Google polling. A flow left waiting is cancelled at once, so that nothing waits in
// the launcher behind the person's back (the panel closed, another address, the login form).
function stop() {
  clearTimeout(poll);
  clearTimeout(dropTimer);
  poll = 0;
  dropGoogle = null;
  ticket++;
  if (waiting) {
    waiting = false;
    api('google_cancel').catch(() => {});
  }
}
addEventListener('pagehide', () => {
  if (waiting) post(JSON.stringify({action: 'google_cancel'}), true).catch(() => {});
});

// Sends an action once every pending save has gone out; resolves to the reply text.
function api(action, fields) {
  return queue.then(() => post(JSON.stringify(Object.assign({action}, fields)), false)).then(r => r.text());
}

function field(label, props) {
  const input = h('input', props);
  return [input, h('label', {className: 'field'}, label, input)];
}
function consent(onchange) {
  const box = h('input', {type: 'checkbox', onchange});
  return [box, h('details', {}, h('summary', {}, 'Leer términos y política de privacidad'), h('pre', {className: 'terms', tabIndex: 0}, TERMS)),
    h('label', {className: 'check'}, box, 'Acepto los términos de uso y privacidad')];
}
// Puts the focus on `to` when it has fallen to the page (a focused button that is disabled or
// taken away leaves it on the body, and the next Tab starts from the top) or still stands on
// `from`, where the panel put it; where the person has put it meanwhile, it stays.
function refocus(to, from) {
  const a = document.activeElement;
  if (!a || a === document.body || a.disabled || a === from) to.focus();
}
// Writes the panel's notice where the person can see it: it stands below the panel's fold.
function tell(notice, text) {
  notice.textContent = text;
  if (text) notice.scrollIntoView({block: 'nearest'});
}

function renderAccount() {
  stop();
  const notice = h('p', {className: 'notice', role: 'status', 'aria-live': 'polite', tabIndex: -1});
  const f = {};
  let body, submit = null;
  const act = (action, label, look = 'btn') => {
    const b = h('button', {type: 'button', className: look + ' wide'}, label);
    const run = () => { if (!busy) account(action, b, f, notice); };
    b.addEventListener('click', run);
    if (look === 'btn') submit = run;
    return b;
  };
  if (mode === 'profile') {
    const id = native.identity && typeof native.identity === 'object' ? native.identity : {};
    const email = typeof id.email === 'string' ? id.email : '';
    body = [p('Cuenta local de Malvora. Tus ajustes se cifran en esta PC.'),
      h('div', {className: 'card who'}, h('b', {'aria-hidden': 'true'}, 'M'), h('div', {},
        h('strong', {}, '@' + native.user), p(email || 'Sin correo asociado'),
        id.verified === true ? p('✓ Correo verificado con Google', 'ok') : email ? p('Correo sin verificar') : null))];
    if (!email) {
      let block;
      [f.email, block] = field('Correo electrónico', {type: 'email', placeholder: 'nombre@ejemplo.com', autocomplete: 'email'});
      const [box, terms, check] = consent();
      f.box = box;
      body.push(section('Completá tu cuenta', block, terms, check, act('set_email', 'Guardar correo')));
    }
    // Said by the launcher when the stored settings could not be read.
    if (typeof native.notice === 'string' && native.notice) body.push(p(native.notice, 'card note'));
    body.push(p('No hay recuperación por correo ni sincronización. Cerrá las pestañas anteriores cuando cambies de cuenta.'), act('logout', 'Cerrar sesión', 'ghost'));
  } else {
    const register = mode === 'register';
    const tab = (label, to) => pressed(h('button', {type: 'button', onclick() {
      mode = to;
      provider = 'email';
      // renderAccount cancels a waiting flow; the login form also drops a verified one.
      if (to === 'login' && !waiting) api('google_cancel').catch(() => {});
      renderAccount();
      contents.querySelector('.tabs [aria-pressed="true"]').focus();
    }}, label), mode === to);
    body = [h('div', {className: 'tabs'}, tab('Crear cuenta', 'register'), tab('Iniciar sesión', 'login'))];
    if (register) {
      const g = h('button', {type: 'button', className: 'google', disabled: !native.google},
        native.google ? ico('google') : null, native.google ? 'Continuar con Google' : 'Google · pendiente de activación');
      const line = h('p', {className: 'gline', role: 'status', tabIndex: -1});
      let block;
      [f.email, block] = field('Correo electrónico', {type: 'email', placeholder: 'nombre@ejemplo.com', autocomplete: 'email'});
      const hint = p('Correo declarado; no se verifica ni envía un mensaje.', 'hint');
      const or = h('div', {className: 'or'}, 'o usá cualquier correo');
      g.addEventListener('click', () => google(g, line, f, hint, or));
      body.push(p('Elegí cómo registrar tu correo.'), g, line, or, block, hint);
    }
    let nameBlock, passBlock;
    [f.name, nameBlock] = field('Nombre de usuario', {type: 'text', placeholder: 'ana_99', autocomplete: 'username', spellcheck: false, autocapitalize: 'off'});
    [f.pass, passBlock] = field('Contraseña de Malvora', {type: 'password', placeholder: '10 caracteres o más', autocomplete: register ? 'new-password' : 'current-password'});
    body.push(nameBlock, passBlock);
    if (register) {
      let confirmBlock;
      [f.confirm, confirmBlock] = field('Confirmar contraseña', {type: 'password', placeholder: 'Repetí tu contraseña', autocomplete: 'new-password'});
      const create = act('register', 'Crear mi cuenta');
      create.disabled = true;
      const [box, terms, check] = consent(() => { create.disabled = !box.checked; });
      f.box = box;
      body.push(confirmBlock, terms, check, create, p('Usá una contraseña distinta a la de tu correo. Cuenta local, sin sincronización.', 'hint2'));
    } else {
      body.push(act('login', 'Iniciar sesión'), p('Ingresá con tu nombre de usuario y contraseña propia de Malvora.', 'hint2'));
    }
  }
  // Enter in a text field does what the panel's main button does, checks included.
  for (const input of [f.email, f.name, f.pass, f.confirm]) {
    if (input && submit) input.addEventListener('keydown', e => { if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); submit(); } });
  }
  if (veil.hidden || heading.textContent !== 'Cuenta de Malvora') panel('Cuenta de Malvora', ...body, notice);
  else contents.replaceChildren(...body, notice);
}

async function account(action, button, f, notice) {
  // A verified Google address that the launcher would no longer give is dropped before the
  // checks, so that the registration is not sent to fail and spend an attempt.
  if (provider === 'google' && dropGoogle && Date.now() >= googleDeadline) dropGoogle();
  const name = f.name ? f.name.value.trim() : '', password = f.pass ? f.pass.value : '';
  const email = f.email ? f.email.value.trim() : '', accept = f.box ? f.box.checked : false;
  const signIn = action === 'register' || action === 'login';
  if (signIn && name.length > 22) return tell(notice, atMost('un nombre de usuario', 22) + '.');
  if (signIn && bytes(password) > 128) return tell(notice, atMost('una contraseña', 128) + '; cada letra con tilde, ñ y algunos símbolos cuentan como dos o más.');
  if (signIn && !(/^[A-Za-z0-9_]{3,22}$/.test(name) && bytes(password) >= 10)) {
    return tell(notice, 'Usá de 3 a 22 letras sin tildes, números o guion bajo y una contraseña de 10 caracteres o más.');
  }
  if ((action === 'register' || action === 'set_email') && email.length > 254) return tell(notice, atMost('un correo', 254) + '.');
  if ((action === 'register' || action === 'set_email') && !(accept && email && f.email.checkValidity())) {
    return tell(notice, 'Ingresá un correo válido y aceptá las condiciones.');
  }
  if (action === 'register' && password !== f.confirm.value) {
    return tell(notice, 'Las contraseñas no coinciden.');
  }
  button.disabled = true;
  busy = true;
  tell(notice, '');
  let reply;
  try {
    reply = await busyWhile(api(action, {name, password, email, accept, provider}), button, contents);
  } catch {
    reply = null;
  }
  busy = false;
  if (reply === 'ok') {
    stop();
    location.reload();
    return;
  }
  tell(notice, reply === null ? 'No se pudo completar la operación.'
    : action === 'register' ? 'No se pudo crear la cuenta. Revisá el correo, el usuario y los intentos recientes.'
    : 'Datos incorrectos o demasiados intentos. Esperá un minuto y reintentá.');
  button.disabled = action === 'register' && f.box ? !f.box.checked : false;
  refocus(notice);
}

// `or` is the divider above the e-mail field, which offers any address: a verified address
// stands in the field, read-only, and the divider goes until the field is free again.
async function google(button, line, f, hint, or) {
  const email = f.email;
  button.disabled = true;
  line.textContent = 'Se abrirá el navegador predeterminado para autorizar Google.';
  refocus(line);
  const mine = ticket, started = Date.now();
  let reply;
  try { reply = await api('google_start'); } catch { reply = null; }
  if (mine !== ticket || veil.hidden || !line.isConnected) {
    // The panel moved on while the start was on its way: the new flow is not wanted.
    if (reply === 'ok') api('google_cancel').catch(() => {});
    return;
  }
  if (reply !== 'ok') {
    button.disabled = false;
    line.textContent = 'Google no está disponible. Usá un correo local.';
    return;
  }
  waiting = true;
  const again = () => {
    button.disabled = false;
    line.textContent = 'No se completó la autorización. Reintentá o registrá tu correo.';
  };
  const check = async () => {
    if (mine !== ticket) return;
    if (veil.hidden || !line.isConnected) return stop();
    let status = null;
    try { status = JSON.parse(await api('google_status')); } catch { status = null; }
    if (mine !== ticket) return;
    if (!status || typeof status !== 'object') {
      stop();
      button.disabled = false;
      line.textContent = 'No se pudo comprobar Google.';
    } else if (status.state === 'verified') {
      waiting = false;
      stop();
      provider = 'google';
      email.value = typeof status.email === 'string' ? status.email : '';
      email.readOnly = true;
      or.hidden = true;
      hint.textContent = '✓ Verificado por Google. Elegí tu usuario y contraseña de Malvora.';
      line.replaceChildren('Cuenta de Google autorizada.', h('button', {type: 'button', className: 'ghost', onclick() {
        api('google_cancel').catch(() => {});
        provider = 'email';
        renderAccount();
        contents.querySelector('input[type="email"]').focus();
      }}, 'Usar otro correo'));
      refocus(f.name, line);
      googleDeadline = started + GOOGLE_LIFE;
      dropGoogle = () => {
        dropGoogle = null;
        clearTimeout(dropTimer);
        provider = 'email';
        email.value = '';
        email.readOnly = false;
        or.hidden = false;
        hint.textContent = 'Correo declarado; no se verifica ni envía un mensaje.';
        again();
      };
      dropTimer = setTimeout(() => dropGoogle && dropGoogle(), Math.max(0, googleDeadline - Date.now()));
    } else if (status.state === 'expired' || status.state === 'failed') {
      waiting = false;
      stop();
      again();
    } else {
      poll = setTimeout(check, 1600);
    }
  };
  poll = setTimeout(check, 1600);
}

$('account').addEventListener('click', () => {
  if (!native) return panel('Cuenta local', p('Para crear una cuenta, abrí la aplicación de Windows.'));
  if (native.api !== 303) return panel('Actualizar Malvora', p('Para gestionar cuentas con correo y las condiciones nuevas, instalá Malvora 0.5.0.'));
  mode = native.user ? 'profile' : 'register';
  provider = 'email';
  renderAccount();
});

scenery();
render();
personalize();
// Runs `then` once the first frame is on the screen: a paint timing entry comes when the frame has
// been shown, not merely handed to the compositor. Work queued right after the frame's commit
// would share the processor with that frame's raster and draw and hold it up.
function afterFirstPaint(then) {
  if (!(window.PerformanceObserver && (PerformanceObserver.supportedEntryTypes || []).includes('paint'))) {
    requestAnimationFrame(() => setTimeout(then));
  } else if (performance.getEntriesByType('paint').length) {
    then();
  } else {
    const watch = new PerformanceObserver(() => { watch.disconnect(); then(); });
    watch.observe({type: 'paint'});
  }
}
afterFirstPaint(() => {
  firstFrame = false;
  if (drawnEarly) tick();
});
