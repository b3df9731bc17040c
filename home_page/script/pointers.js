// ---- pointers ----
const SHAPES = [
  ['Flecha', 'M5 3L26 18L17 19L22 28L17 30L12 20L5 26Z'],
  ['Rayo', 'M17 2L4 18H13L10 30 28 11H18L24 2Z'],
  ['Delta', 'M16 2L29 29 16 22 3 29Z M16 11V20'],
  ['Mira', 'M16 1V10M16 22V31M1 16H10M22 16H31M16 6A10 10 0 1 0 16.01 6M16 14V18'],
  ['Diamante', 'M16 2L28 16 16 30 4 16Z M16 10L21 16 16 22 11 16Z'],
  ['Pixel', 'M3 2H7V6H11V10H15V14H19V18H23V22H15V26H11V22H7V26H3Z'],
  ['Estrella', 'M16 1Q17 15 31 16Q17 17 16 31Q15 17 1 16Q15 15 16 1'],
  ['Órbita', 'M16 4a12 12 0 1 0 .1 0M16 12a4 4 0 1 0 .1 0'],
];
const COLORS = [['Rojo', '#ff2948'], ['Hielo', '#51dcff'], ['Oro', '#ffbf32'], ['Lila', '#c199ff']];
const HOT = {0: [5, 3], 5: [3, 2], 2: [16, 2]};
const designed = n => Number.isInteger(n) && n >= 1 && n <= 32;
// Design n (1 to 32) as SVG text of the given pixel size.
function icon(n, size) {
  const shape = (n - 1) % 8, color = COLORS[(n - 1) >> 3][1], d = SHAPES[shape][1], outline = shape === 3 || shape === 7;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 32 32" fill-rule="evenodd" stroke-linejoin="round" stroke-linecap="round">` +
    `<path d="${d}" fill="none" stroke="#080810" stroke-width="3.4"/>` +
    `<path d="${d}" fill="${outline ? 'none' : color}" stroke="${outline ? color : '#fff'}" stroke-width="1.6"/></svg>`;
}
const dataUrl = svg => 'data:image/svg+xml,' + encodeURIComponent(svg);
function hotSpot(n, size) {
  const [a, b] = HOT[(n - 1) % 8] || [16, 16];
  return [Math.round(a * size / 32), Math.round(b * size / 32)];
}
function cursor() {
  if (state.nativeCursor !== true) { state.cursor = 0; state.nativeCursor = true; }
  const n = state.cursor, root = document.documentElement;
  root.classList.toggle('designed', designed(n));
  if (!designed(n)) { root.style.cursor = ''; return; }
  const size = state.big ? 36 : 26, [x, y] = hotSpot(n, size);
  root.style.cursor = `url("${dataUrl(icon(n, size))}") ${x} ${y}, auto`;
}
function cursors() {
  const buttons = [];
  const choose = n => () => {
    state.cursor = n;
    cursor();
    save();
    buttons.forEach((b, i) => pressed(b, i === n));
  };
  buttons.push(h('button', {type: 'button', className: 'choice sys', onclick: choose(0)}, 'Cursor del sistema'));
  for (let n = 1; n <= 32; n++) {
    const shape = SHAPES[(n - 1) % 8][0];
    buttons.push(h('button', {type: 'button', className: 'design', title: shape + ' · ' + COLORS[(n - 1) >> 3][0], onclick: choose(n)},
      h('img', {alt: '', src: dataUrl(icon(n, 32))}), shape));
  }
  const current = designed(state.cursor) ? state.cursor : 0;
  buttons.forEach((b, i) => pressed(b, i === current));
  panel('Cursores', p('Para mayor fluidez, usá el cursor del sistema. Los diseños estáticos funcionan en navegadores compatibles. Servo puede conservar el cursor de Windows.'),
    buttons[0], h('div', {className: 'grid'}, ...buttons.slice(1)));
}
$('cursors').addEventListener('click', cursors);
