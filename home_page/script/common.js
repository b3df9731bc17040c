'use strict';
const native = /*NATIVE*/null;
const AI = 'https://tirsel.ai/';
const $ = id => document.getElementById(id);
const sky = $('sky'), veil = $('veil'), box = $('box'), heading = $('heading'), contents = $('contents'), closer = $('close');
const q = $('q'), pick = $('pick'), engines = $('engines'), nav = $('nav'), add = $('add'), toast = $('toast');
const clock = $('clock'), time = $('time'), date = $('date'), perf = $('perf');
const REGIONS = [...document.body.children].filter(e => e instanceof HTMLElement && e !== veil && e !== toast && e.tagName !== 'SCRIPT');

// Builds an element: h('button', {type: 'button', onclick: f}, 'text', child).
function h(tag, props, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v === undefined || v === null) continue;
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k in e && !k.includes('-')) e[k] = v;
    else e.setAttribute(k, v);
  }
  e.append(...kids.filter(k => k !== null && k !== undefined && k !== false));
  return e;
}
const p = (text, className) => h('p', {className}, text);
const pressed = (e, on) => { e.setAttribute('aria-pressed', on ? 'true' : 'false'); return e; };
const bytes = s => new TextEncoder().encode(s).length;
// Fields have no maxlength, which would cut a pasted text short without a word: a text over its
// field's limit is refused with this message, naming the limit.
const atMost = (what, limit) => 'Usá ' + what + ' de ' + limit + ' caracteres como máximo';
// An icon of the sheet at the top of the body.
function ico(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg'), use = document.createElementNS(svg.namespaceURI, 'use');
  svg.setAttribute('class', 'i i-' + name);
  svg.setAttribute('aria-hidden', 'true');
  use.setAttribute('href', '#i-' + name);
  svg.append(use);
  return svg;
}
// Marks `elements` busy (aria-busy, and the class busy that draws a turning ring) while `work`
// runs, once it has taken longer than a moment; resolves or rejects as `work` does.
const MOMENT = 300;
function busyWhile(work, ...elements) {
  const mark = on => { for (const e of elements) { e.classList.toggle('busy', on); if (on) e.setAttribute('aria-busy', 'true'); else e.removeAttribute('aria-busy'); } };
  const timer = setTimeout(() => mark(true), MOMENT);
  return Promise.resolve(work).finally(() => { clearTimeout(timer); mark(false); });
}
