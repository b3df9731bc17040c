// ---- quick links ----
// One label's Punycode (RFC 3492), the part after "xn--", decoded; null when it is not Punycode.
function punycode(text) {
  const base = 36, tMin = 1, tMax = 26;
  const end = text.lastIndexOf('-');
  const out = end > 0 ? [...text.slice(0, end)].map(c => c.codePointAt(0)) : [];
  let n = 128, i = 0, bias = 72;
  for (let at = end > 0 ? end + 1 : 0; at < text.length;) {
    const old = i;
    for (let w = 1, k = base; ; k += base) {
      if (at >= text.length) return null;
      const c = text.charCodeAt(at++);
      const digit = c >= 48 && c <= 57 ? c - 22 : c >= 65 && c <= 90 ? c - 65 : c >= 97 && c <= 122 ? c - 97 : base;
      if (digit >= base) return null;
      i += digit * w;
      const t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
      if (digit < t) break;
      w *= base - t;
      if (i > 0x10ffff * (out.length + 1)) return null;
    }
    const count = out.length + 1;
    let delta = old === 0 ? Math.floor((i - old) / 700) : (i - old) >> 1, k = 0;
    delta += Math.floor(delta / count);
    for (; delta > 455; k += base) delta = Math.floor(delta / 35);
    bias = k + Math.floor(36 * delta / (delta + 38));
    n += Math.floor(i / count);
    i %= count;
    if (n > 0x10ffff) return null;
    out.splice(i++, 0, n);
  }
  return String.fromCodePoint(...out);
}
// An address with its host as the person typed it ("ñandutí.example", stored as
// "xn--andut-3saw.example"): each label is decoded, and the result kept only if the browser
// encodes it back to the same host.
function unicodeHost(url) {
  try {
    const u = new URL(url);
    if (!/(^|\.)xn--/.test(u.hostname)) return url;
    const labels = u.hostname.split('.').map(l => l.startsWith('xn--') ? punycode(l.slice(4)) : l);
    if (labels.includes(null)) return url;
    const host = labels.join('.');
    if (new URL('https://' + host + '/').hostname !== u.hostname) return url;
    return url.replace('//' + u.hostname, () => '//' + host);
  } catch { return url; }
}
// An address as people read it (República, not Rep%C3%BAblica; ñandutí, not xn--andut-3saw);
// the stored text is unchanged.
function readable(url) {
  url = unicodeHost(url);
  try { return decodeURI(url); } catch { return url; }
}
// `after` is the row just removed: the focus goes to the "Quitar" that takes its place, or to
// the name field once the list is empty, not back to the top of the panel.
function bookmarks(after) {
  const name = h('input', {type: 'text', placeholder: 'Nombre', 'aria-label': 'Nombre'});
  const url = h('input', {type: 'url', placeholder: 'https://www.wikipedia.org', 'aria-label': 'Dirección'});
  const list = h('ul', {className: 'list'});
  state.links.forEach((l, i) => list.append(h('li', {},
    h('div', {title: readable(l.url)}, h('span', {}, l.name), h('small', {}, readable(l.url))),
    h('button', {type: 'button', className: 'ghost', 'aria-label': 'Quitar ' + l.name, onclick() {
      state.links.splice(i, 1);
      save();
      render();
      bookmarks(i);
    }}, 'Quitar'))));
  const form = h('form', {className: 'inline', noValidate: true, onsubmit(e) {
    e.preventDefault();
    const n = name.value.trim(), raw = url.value.trim();
    if (n.length > 18) return say(atMost('un nombre', 18));
    if (raw.length > 450) return say(atMost('una dirección', 450));
    const address = web(raw.includes('://') ? raw : 'https://' + raw);
    if (!n || !raw || !address) return say('Ingresá un nombre y una dirección HTTPS');
    if (state.links.length >= 6) return say('Quitá un acceso para añadir otro');
    state.links.push({name: n, url: address});
    save();
    render();
    hide();
  }}, name, url, h('button', {type: 'submit', className: 'btn'}, 'Añadir acceso'));
  panel('Accesos rápidos', p('Guardá hasta seis sitios además de los accesos originales.'), state.links.length ? list : '', form);
  if (after !== undefined) {
    const rows = list.querySelectorAll('button');
    (rows[Math.min(after, rows.length - 1)] || name).focus();
  }
}
add.addEventListener('click', () => bookmarks());
