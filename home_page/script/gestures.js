// ---- one gesture, one action ----
// The second click of a double click lands where the first did. When the first has opened or
// closed a panel or moved a row into place under the pointer, the second would act on what
// stands there now: a pointer press that follows such a click within a double click's time
// (500 ms, Windows' default, or longer where the system counts it as a double click) and
// within reach of it is dropped, unless something has scrolled in between (what stands under
// the pointer then was brought there on purpose). Keyboard clicks (detail 0) always act.
// The view is taken once the first click's task has ended, after what it redrew; a press that
// comes before that (a page busy with the first click takes both presses at once) has seen no
// scrolling.
const TWIN_MS = 500;
let clicking = null, moved = null;
const view = () => box.scrollTop + ' ' + scrollY;
function twin(e) {
  if (!moved || !e.detail || (moved.view !== undefined && moved.view !== view())) return false;
  const reach = moved.touch ? 24 : 8;
  return (e.timeStamp - moved.t < TWIN_MS || e.detail > 1) && Math.hypot(e.clientX - moved.x, e.clientY - moved.y) <= reach;
}
addEventListener('mousedown', e => { if (twin(e)) e.preventDefault(); }, true);
addEventListener('click', e => {
  if (twin(e)) { e.preventDefault(); e.stopImmediatePropagation(); return; }
  moved = null;
  if (!e.detail) return;
  const at = clicking = {x: e.clientX, y: e.clientY, t: e.timeStamp, touch: e.pointerType === 'touch'};
  setTimeout(() => { if (clicking === at) clicking = null; at.view = view(); });
}, true);
// Called where a click redraws what stands under the pointer.
function shifted() { if (clicking) moved = clicking; }
// A held key repeats its keydown, and each repeated Enter would click again: after a removal the
// focus is on the next row's "Quitar", and the account fields would send again. One press of
// Enter is one action, however long the key is held.
addEventListener('keydown', e => {
  if (e.repeat && e.key === 'Enter') { e.preventDefault(); e.stopImmediatePropagation(); }
}, true);
