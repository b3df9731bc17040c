// ---- render ----
// The first character as a reader sees it: a flag or an emoji joined from several is one.
const graphemes = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter('es', {granularity: 'grapheme'}) : null;
function firstLetter(text) {
  if (!graphemes) return Array.from(text)[0] || '';
  for (const {segment} of graphemes.segment(text)) return segment;
  return '';
}
function aiAddress() { return web(state.ai) || AI; }
function render() {
  const choice = engines.querySelector(`[data-engine="${state.engine}"]`);
  $('engineIcon').replaceWith(Object.assign(ico(state.engine), {id: 'engineIcon'}));
  $('engineName').textContent = state.engine === 'brave' ? 'Brave' : 'Google';
  for (const b of engines.querySelectorAll('button')) pressed(b, b === choice);
  $('ai').href = aiAddress();
  const shield = $('shield');
  shield.querySelector('span:last-child').textContent = native ? (native.shield ? 'Filtro activo' : 'Sin filtro') : 'Protección';
  shield.classList.toggle('on', !!(native && native.shield));
  shield.classList.toggle('off', !!(native && !native.shield));
  perf.textContent = native ? (native.eco ? 'Ahorro' : 'Normal') + '   ·   Inicio ' + native.version : 'Malvora   ·   Inicio web';
  for (const f of nav.querySelectorAll('.fav')) f.remove();
  const shown = state.links.map(l => [l, web(l.url)]).filter(([, u]) => u).slice(0, 6);
  for (const [l, url] of shown) {
    add.before(h('a', {className: 'tile fav', href: url, title: l.name},
      h('span', {className: 'ic', 'aria-hidden': 'true'}, firstLetter(l.name).toUpperCase()),
      h('span', {className: 'lb'}, l.name)));
  }
}

// In narrow windows the header's buttons show only their icons: each label, which says the
// filter's state and the user's name too, becomes the button's tooltip.
const narrow = matchMedia('(max-width:720px)');
function tooltips() {
  for (const id of ['shield', 'ai', 'account']) {
    const e = $(id);
    if (narrow.matches) e.title = e.querySelector('span:last-child').textContent;
    else e.removeAttribute('title');
  }
}
narrow.addEventListener('change', tooltips);

// The dock's rows share its tiles evenly and never leave one alone under a full row: when the
// tiles that fit on a row would leave one over, each row holds fewer.
function dockRows() {
  nav.style.maxWidth = '';
  const tiles = [...nav.children].filter(e => e.getClientRects().length), n = tiles.length;
  if (!n) return;
  const fit = tiles.filter(e => e.offsetTop === tiles[0].offsetTop).length;
  const last = per => n - (Math.ceil(n / per) - 1) * per;
  let per = fit;
  while (per > 3 && last(per) < 2) per--;
  per = Math.ceil(n / Math.ceil(n / per));
  if (per === n || last(per) < 2) return;
  const css = getComputedStyle(nav), frame = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((sum, k) => sum + parseFloat(css[k]), 0);
  nav.style.maxWidth = Math.ceil(tiles[per - 1].getBoundingClientRect().right - tiles[0].getBoundingClientRect().left + frame) + 'px';
}
new ResizeObserver(dockRows).observe(document.documentElement);
const dockChanges = new MutationObserver(dockRows);
dockChanges.observe(nav, {childList: true, attributeFilter: ['hidden']});
dockChanges.observe(document.body, {attributeFilter: ['class']});

function personalize() {
  sky.style.filter = state.hue ? `hue-rotate(${state.hue}deg)` : '';
  clock.hidden = !!state.noClock;
  date.hidden = !!state.noDate;
  perf.hidden = !!state.noStatus;
  nav.hidden = !!state.noDock;
  $('ai').hidden = !!state.hideAI;
  $('shield').hidden = !!state.hideShield;
  document.body.classList.toggle('compact', !!state.compact);
  $('account').querySelector('span:last-child').textContent = native && native.user ? native.user : 'Mi cuenta';
  tooltips();
  cursor();
  tick();
}
