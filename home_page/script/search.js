// ---- engine menu and search ----
function menu(open) {
  engines.hidden = !open;
  pick.setAttribute('aria-expanded', open ? 'true' : 'false');
}
pick.addEventListener('click', () => menu(engines.hidden));
document.addEventListener('click', e => { if (!pick.contains(e.target)) menu(false); });
// The menu closes once the focus has left both the picker and the menu.
for (const part of [pick, engines]) {
  part.addEventListener('focusout', e => {
    if (!pick.contains(e.relatedTarget) && !engines.contains(e.relatedTarget)) menu(false);
  });
}
// Up and Down step through the engines, round the ends; from the picker, while the menu is open,
// Down goes to the first and Up to the last. Home and End go to the ends; Escape in the menu
// gives the focus back to the picker.
const MOVES = {ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last'};
for (const part of [pick, engines]) {
  part.addEventListener('keydown', e => {
    if (engines.hidden || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'Escape' && engines.contains(document.activeElement)) { pick.focus(); return; }
    const move = MOVES[e.key];
    if (move === undefined) return;
    e.preventDefault();
    const items = [...engines.querySelectorAll('button')];
    const at = items.indexOf(document.activeElement), last = items.length - 1;
    const next = move === 'first' ? 0 : move === 'last' ? last : at < 0 ? (move === 1 ? 0 : last) : (at + move + items.length) % items.length;
    items[next].focus();
  });
}
for (const b of engines.querySelectorAll('button')) {
  b.addEventListener('click', () => {
    state.engine = b.dataset.engine;
    save();
    render();
    menu(false);
    q.focus();
  });
}

// The page to open for a typed query: the engine's results, or the address itself.
function destination(text) {
  const query = text.trim();
  if (!query) return '';
  let dest = (state.engine === 'brave' ? 'https://search.brave.com/search?q=' : 'https://www.google.com/search?q=') + encodeURIComponent(query);
  if (!/\s/.test(query) && /^(https?:\/\/|[a-z0-9_-]+(\.[a-z0-9_-]+)+(:\d+)?([/?#]|$))/i.test(query)) {
    const address = /^https?:/i.test(query) ? query : 'https://' + query;
    try {
      const u = new URL(address);
      if (!u.username && !u.password) dest = address;
    } catch { /* not an address after all: search for it */ }
  }
  return dest;
}
// Enter while an input method composes a word commits the word: it does not search with it.
let composing = false;
q.addEventListener('compositionstart', () => { composing = true; });
q.addEventListener('compositionend', () => { composing = false; });
q.addEventListener('keydown', e => {
  if (e.key === 'Enter' && (e.isComposing || composing || e.keyCode === 229)) e.preventDefault();
});
$('search').addEventListener('submit', async e => {
  e.preventDefault();
  if (composing) return;
  const dest = destination(q.value);
  if (!dest) return;
  await busyWhile(queue, $('search'));
  location.assign(dest);
});
