// ---- preferences ----
const FLAGS = ['nativeCursor', 'shield', 'eco', 'plain', 'hour12', 'noClock', 'noDate', 'noStatus', 'noDock', 'compact', 'big', 'hideAI', 'hideShield'];
const KINDS = {
  engine: v => v === 'google' || v === 'brave',
  cursor: v => typeof v === 'number',
  ai: v => typeof v === 'string',
  links: v => Array.isArray(v),
  hue: v => Number.isFinite(v),
  zone: v => typeof v === 'string',
};
// Copies the members of `saved` that have the right type onto `s`.
function overlay(s, saved) {
  for (const [k, v] of Object.entries(saved)) {
    if (k === '__proto__') continue;
    const ok = KINDS[k] ? KINDS[k](v) : FLAGS.includes(k) ? typeof v === 'boolean' : true;
    if (ok) s[k] = k === 'links' ? v.filter(l => l && typeof l.name === 'string' && typeof l.url === 'string') : v;
  }
  return s;
}
function loadState() {
  let saved = native ? native.prefs : null;
  if (!native) {
    try { saved = JSON.parse(localStorage.getItem('malvora3')); } catch { saved = null; }
  }
  if (!saved || typeof saved !== 'object' || Array.isArray(saved)) saved = {};
  const s = overlay({engine: 'google', cursor: 0, shield: true, eco: true, ai: AI, links: [], plain: false}, saved);
  if (native) {
    if (typeof saved.eco !== 'boolean') s.eco = !!native.eco;
    if (typeof saved.shield !== 'boolean') s.shield = !!native.shield;
  }
  return s;
}
const state = loadState();

// The address check for the AI link and the quick links: absolute https without credentials.
// Chromium's parser escapes a space or a stray character in a host instead of refusing it
// ("exa mple.com" becomes "exa%20mple.com"): such a host names no site and is refused here.
const HOST = /^[a-z0-9._-]+$|^\[[0-9a-f:.]+\]$/;
function web(text) {
  try {
    const u = new URL(String(text));
    if (u.protocol !== 'https:' || u.username || u.password || !HOST.test(u.hostname)) return '';
    return u.href.length < 1024 ? u.href : '';
  } catch { return ''; }
}

let toastTimer = 0;
// Where the message stands: over the open panel (a message about its form belongs to it), else
// over the window; at the bottom unless that covers the control in use or its form.
function placeToast() {
  // The panel's resting place: offsets leave out the transform of its slide in, which may
  // still be running when a message comes straight after the panel opened.
  const open = !veil.hidden;
  toast.style.setProperty('--toast-left', open ? Math.max(0, box.offsetLeft) + 'px' : '0px');
  toast.style.setProperty('--toast-top', (open ? box.offsetTop + box.querySelector('.head').offsetHeight + 12 : 16) + 'px');
  // Over the home page it stands above the dock (or the footer), clear of their labels.
  const floor = open ? null : [nav, document.querySelector('footer')].find(e => e.getClientRects().length);
  const above = floor ? Math.max(16, Math.min(innerHeight - floor.getBoundingClientRect().top + 12, innerHeight - toast.offsetHeight - 16)) : 76;
  toast.style.setProperty('--toast-bottom', above + 'px');
  toast.classList.remove('up');
  const a = document.activeElement, work = a && a !== document.body ? a.closest('form') || a : null;
  if (!work) return;
  const t = toast.getBoundingClientRect(), w = work.getBoundingClientRect();
  const shift = new DOMMatrix(getComputedStyle(toast).transform).f;
  if (t.left < w.right && w.left < t.right && t.top - shift < w.bottom && w.top < t.bottom - shift) toast.classList.add('up');
}
function say(text) {
  clearTimeout(toastTimer);
  toast.textContent = text;
  placeToast();
  toast.classList.add('show');
  toastTimer = setTimeout(() => toast.classList.remove('show'), 3000);
}
// As the focus moves on (into another panel, say), a message still showing gets out of its way.
document.addEventListener('focusin', () => { if (toast.classList.contains('show')) placeToast(); });

// Saves go out one after another; a failed one does not stop the ones behind it.
let queue = Promise.resolve();
function post(body, keepalive) {
  return fetch(location.pathname, {method: 'POST', headers: {'X-Malvora': 'preferences'}, body, keepalive, cache: 'no-store', credentials: 'same-origin'});
}
function save() {
  if (!native) {
    try { localStorage.setItem('malvora3', JSON.stringify(state)); } catch { say('Solo se guardará durante esta sesión'); }
    return;
  }
  tellTabs();
  const body = JSON.stringify({profile: native.user, prefs: state});
  queue = queue.then(() => post(body, true).then(r => r.text().then(t => { if (!r.ok || t !== 'ok') throw 0; })))
    .catch(() => say('No se pudo guardar el cambio en el equipo'));
}

// Every save sends the whole object, so a tab that did not know of another tab's change would
// undo it. Each tab tells the others which members it changed, and takes in theirs before its
// next save. A tab that saved after the other's change without knowing of it saves again, so
// that what is stored last holds both.
const tabs = native && typeof BroadcastChannel === 'function' ? new BroadcastChannel('malvora-preferences') : null;
const told = {};
let savedAt = 0;
const remember = () => { for (const [k, v] of Object.entries(state)) told[k] = JSON.stringify(v); };
remember();
function tellTabs() {
  savedAt = Date.now();
  if (!tabs) return;
  const changes = {};
  for (const [k, v] of Object.entries(state)) if (JSON.stringify(v) !== told[k]) changes[k] = v;
  remember();
  if (Object.keys(changes).length) tabs.postMessage({profile: native.user, at: savedAt, changes});
}
if (tabs) {
  tabs.onmessage = ({data}) => {
    if (!data || data.profile !== native.user || !data.changes || typeof data.changes !== 'object') return;
    const taken = overlay({}, data.changes);
    if (!Object.keys(taken).length) return;
    Object.assign(state, taken);
    remember();
    if ('plain' in taken) scenery();
    render();
    personalize();
    // The switches of an open panel show what they would now turn.
    for (const e of contents.querySelectorAll('button')) if (e.show) e.show();
    if (savedAt >= data.at) save();
  };
}
