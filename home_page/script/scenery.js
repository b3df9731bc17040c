// ---- scenery ----
const LAYERS = [
  [380, 328, 435, 510, 568, 596, 660, 645, 620, 546, 500, 449, 407, 334, 405],
  [387, 448, 412, 540, 615, 646, 660, 673, 650, 602, 524, 552, 490, 475, 395],
  [532, 510, 531, 631, 668, 710, 698, 706, 673, 655, 620, 591, 576, 498, 458],
  [549, 602, 581, 661, 731, 742, 732, 755, 710, 697, 678, 638, 662, 610, 528],
  [672, 680, 691, 728, 759, 789, 774, 800, 758, 734, 716, 714, 694, 667, 645],
];
const FILLS = ['#720e22', '#460c1a', '#260c17', '#130b13', '#09090d'];
const EDGES = ['#ed3047', '#991b30', '#63162a', '#341522', '#21131b'];
// The mountain scenery as SVG text; the generator starts from the same seed every time.
function scenerySvg() {
  let seed = 82;
  const rand = () => (seed = seed * 16807 % 2147483647) / 2147483647;
  let out = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1440 840" preserveAspectRatio="none">' +
    '<defs><radialGradient id="glow"><stop offset="0" stop-color="#ef1328"/><stop offset=".45" stop-color="#860720"/><stop offset="1" stop-color="#160711" stop-opacity="0"/></radialGradient>' +
    '<linearGradient id="sun" x2="0" y2="1"><stop offset="0" stop-color="#ff7a54"/><stop offset=".5" stop-color="#ff293a"/><stop offset="1" stop-color="#a50022"/></linearGradient></defs>' +
    '<ellipse cx="1170" cy="500" rx="680" ry="550" fill="url(#glow)"/><g fill="#f6c9d1">';
  for (let i = 0; i < 48; i++) {
    const x = Math.round(rand() * 1440), y = Math.round(rand() * 440);
    out += `<circle cx="${x}" cy="${y}" r="${i % 3 ? 0.6 : 1.2}" opacity="${(0.1 + rand() * 0.45).toFixed(2)}"/>`;
  }
  out += '</g><circle cx="1206" cy="410" r="125" fill="url(#sun)"/><g fill="#940e25">';
  for (let i = 0; i < 10; i++) {
    const y = 408 + 12 * i, half = Math.sqrt(125 * 125 - (y - 410) ** 2);
    out += `<rect x="${(1206 - half).toFixed(1)}" y="${y}" width="${(2 * half).toFixed(1)}" height="${(0.8 * i + 1).toFixed(1)}"/>`;
  }
  out += '</g>';
  LAYERS.forEach((H, k) => {
    let d = 'M0 ' + H[0];
    for (let j = 0; j < 14; j++) {
      for (let s = 1; s <= 12; s++) {
        const v = s / 12;
        const x = (j + v) * 1440 / 14;
        const y = H[j] + (H[j + 1] - H[j]) * v + (rand() - 0.5) * (15 - 2 * k) + 6 * Math.sin(9 * v);
        d += `L${Math.round(x)} ${Math.round(y)}`;
      }
    }
    out += `<path d="${d}L1440 850L0 850Z" fill="${FILLS[k]}" stroke="${EDGES[k]}" stroke-width="1.1"/>`;
  });
  return out + '</svg>';
}
function scenery() {
  sky.classList.toggle('plain', !!state.plain);
  sky.innerHTML = state.plain ? '' : scenerySvg();
}
