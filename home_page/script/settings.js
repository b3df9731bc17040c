// ---- settings ----
let uid = 0;
function section(title, ...kids) {
  const id = 't' + ++uid;
  return h('section', {className: 'card', 'aria-labelledby': id}, h('h3', {id}, title), ...kids);
}
// A switch row: heading, explanation and an Activo/Inactivo toggle.
function toggle(title, text, get, flip, disabled) {
  const id = 't' + ++uid;
  // Named by its heading alone: the state is aria-pressed's to say, and the style sheet draws
  // its word ("Activo", "Inactivo") without adding it to the name.
  const b = h('button', {type: 'button', className: 'switch', disabled, 'aria-labelledby': id});
  const show = b.show = () => { pressed(b, get()); };
  b.addEventListener('click', () => { flip(); show(); });
  show();
  return h('section', {className: 'card'}, h('div', {className: 'row'}, h('div', {}, h('h3', {id}, title), p(text)), b));
}
function restartNotice() {
  if (!native) return 'Ahorro y filtro disponibles en la app de Windows.';
  return state.eco !== !!native.eco || state.shield !== !!native.shield
    ? 'Cerrá todas las ventanas de Malvora y volvé a abrirlo para aplicar los cambios.'
    : 'Los cambios de rendimiento y filtro se aplican al reiniciar.';
}
function settings(withOptions, toFilter) {
  const notice = p(restartNotice(), 'card note');
  const change = key => () => { state[key] = !state[key]; notice.textContent = restartNotice(); save(); };
  const address = h('input', {type: 'url', value: unicodeHost(aiAddress()), 'aria-label': 'URL de Tirsel IA'});
  const ai = section('Tirsel IA', p('Acceso al chat desde la portada con F4.'),
    h('form', {className: 'inline', noValidate: true, onsubmit(e) {
      e.preventDefault();
      const v = address.value.trim(), ok = web(v);
      if (v.length > 950) return say(atMost('una dirección', 950));
      if (!ok || /[?#]/.test(v)) return say('Usá una URL HTTPS pública sin claves ni parámetros');
      state.ai = ok;
      render();
      save();
      hide();
      say('Dirección actualizada');
    }}, address, h('button', {type: 'submit', className: 'btn'}, 'Guardar enlace')));
  const eco = toggle('Modo Ahorro', 'Opción reservada para una futura optimización de Chromium. Por ahora no cambia el consumo de RAM.', () => !!state.eco, change('eco'), !native);
  const filter = toggle('Filtro de anuncios', 'Filtra dominios publicitarios y de rastreo en Chromium. No cubre todos los anuncios. Si una página falla, probá desactivarlo.', () => !!state.shield, change('shield'), !native);
  const mountains = toggle('Fondo de montaña', 'Paisaje generado detrás de la portada.', () => !state.plain, () => { state.plain = !state.plain; scenery(); notice.textContent = restartNotice(); save(); });
  const about = section('Malvora 0.5.0', p(native
    ? 'Tiempo desde el arranque hasta la primera solicitud de inicio: ' + (native.ms / 1000).toFixed(2) + ' s. Motor Servo 0.9.0.'
    : 'La vista previa utiliza tu navegador actual.'));
  panel('Ajustes', ...(withOptions ? options() : []), ai, eco, filter, notice, mountains, about);
  if (toFilter) filter.scrollIntoView({block: 'center'});
}
$('settings').addEventListener('click', () => settings(true, false));
$('shield').addEventListener('click', () => settings(false, true));
