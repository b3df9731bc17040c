// ---- panel ----
let back = null;
function panel(title, ...nodes) {
  if (title !== 'Cuenta de Malvora') stop();
  shifted();
  if (veil.hidden) back = document.activeElement;
  menu(false);
  heading.textContent = title;
  contents.replaceChildren(...nodes);
  veil.hidden = false;
  for (const r of REGIONS) r.inert = true;
  box.scrollTop = 0;
  closer.focus();
}
function hide() {
  stop();
  if (veil.hidden) return;
  shifted();
  veil.hidden = true;
  for (const r of REGIONS) r.inert = false;
  if (back && back.isConnected) back.focus();
  back = null;
}
closer.addEventListener('click', hide);
veil.addEventListener('click', e => { if (e.target === veil) hide(); });

document.addEventListener('keydown', e => {
  // Escape closes; in the search field it would also empty what was typed there.
  if (e.key === 'Escape') { if (e.target === q) e.preventDefault(); hide(); menu(false); return; }
  if (e.key === 'F4' && !e.altKey) { e.preventDefault(); location.assign(aiAddress()); return; }
  const t = document.activeElement;
  const typing = t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable);
  if (e.key === '/' && veil.hidden && !typing && !e.altKey && !e.ctrlKey) { e.preventDefault(); q.focus(); }
});
