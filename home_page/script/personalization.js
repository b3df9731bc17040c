// ---- personalization ----
const HUES = [['Carmesí', '#fb284b', 0], ['Violeta', '#863cff', 278], ['Azul', '#2296ff', 215], ['Jade', '#21bf9e', 165], ['Ámbar', '#ff8a32', 45]];
const ROWS = [['compact', 'Accesos compactos'], ['noDock', 'Ocultar accesos'], ['big', 'Cursor grande'], ['noClock', 'Ocultar reloj'], ['hour12', 'Reloj de 12 horas'], ['noDate', 'Ocultar fecha'], ['noStatus', 'Ocultar estado'], ['hideAI', 'Ocultar Tirsel IA'], ['hideShield', 'Ocultar escudo']];
const ZONES = [['Automática', ''], ['Asunción', 'America/Asuncion'], ['Buenos Aires', 'America/Argentina/Buenos_Aires'], ['São Paulo', 'America/Sao_Paulo'], ['Nueva York', 'America/New_York'], ['Madrid', 'Europe/Madrid'], ['Tokio', 'Asia/Tokyo'], ['UTC', 'UTC']];
function zones() {
  const buttons = ZONES.map(([label, zone]) => h('button', {type: 'button', onclick() {
    state.zone = zone;
    tick();
    save();
    for (const b of buttons) pressed(b, b === this);
  }}, label));
  buttons.forEach((b, i) => pressed(b, (state.zone || '') === ZONES[i][1]));
  return section('Zona horaria', p('Automática sigue la hora configurada en el equipo. Podés elegir otra zona para el reloj y la fecha.'), h('div', {className: 'zones'}, ...buttons));
}
function options() {
  const swatches = HUES.map(([title, color, hue]) => h('button', {type: 'button', className: 'sw', title, 'aria-label': title, style: 'background:' + color, onclick() {
    state.hue = hue;
    personalize();
    save();
    for (const s of swatches) pressed(s, s === this);
  }}));
  swatches.forEach((s, i) => pressed(s, (state.hue || 0) === HUES[i][2]));
  const rows = ROWS.map(([key, label]) => {
    const id = 't' + ++uid;
    // Named by its label alone; the style sheet draws "Sí" or "No" from aria-pressed.
    const b = h('button', {type: 'button', className: 'yes', 'aria-labelledby': id});
    const show = b.show = () => { pressed(b, state[key]); };
    b.addEventListener('click', () => { state[key] = !state[key]; show(); personalize(); save(); });
    show();
    return h('div', {className: 'row'}, h('span', {id}, label), b);
  });
  const updates = section('Actualizaciones de inicio', p(native
    ? 'Revisión ' + native.version + ' · ' + native.channel + '. Se comprueba al abrir y cada seis horas si hay un canal configurado. Abrí una pestaña para ver el último estado.'
    : 'Disponible en la aplicación.'));
  return [zones(), updates, section('Personalizar inicio', h('div', {className: 'swatches'}, ...swatches), h('div', {className: 'opts'}, ...rows))];
}
clock.addEventListener('click', () => panel('Reloj', zones()));
