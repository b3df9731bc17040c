// ---- clock ----
let clockTimer = 0, firstFrame = true, drawnEarly = false;
const two = n => String(n).padStart(2, '0');
const DAYS = ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'];
const MONTHS = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'];
// The computer's own date as es-PY writes it ("martes, 10 de marzo").
const localDate = now => DAYS[now.getDay()] + ', ' + now.getDate() + ' de ' + MONTHS[now.getMonth()];
function tick() {
  clearTimeout(clockTimer);
  if (state.noClock && state.noDate) return;
  const now = new Date();
  if (firstFrame && !state.zone) {
    // The first frame's reading of the computer's own time, written without Intl: its first use
    // loads the locale data and costs more than the rest of the start-up together. The reading
    // through Intl, with the same text, follows once that frame is on the screen.
    const hours = now.getHours();
    time.textContent = state.hour12 ? two(hours % 12 || 12) + ':' + two(now.getMinutes()) + (hours < 12 ? ' a. m.' : ' p. m.')
      : two(hours) + ':' + two(now.getMinutes());
    clock.title = 'Hora del equipo';
    date.textContent = localDate(now);
    drawnEarly = true;
    return;
  }
  try {
    const zone = state.zone || undefined;
    const format = new Intl.DateTimeFormat('es-PY', {hour: '2-digit', minute: '2-digit', hour12: !!state.hour12, timeZone: zone});
    time.textContent = format.format(now);
    clock.title = state.zone ? format.resolvedOptions().timeZone : 'Hora del equipo';
    date.textContent = new Intl.DateTimeFormat('es-PY', {weekday: 'long', day: 'numeric', month: 'long', timeZone: zone}).format(now);
  } catch {
    state.zone = '';
    time.textContent = two(now.getHours()) + ':' + two(now.getMinutes());
    clock.title = 'Hora del equipo';
    date.textContent = localDate(now);
  }
  // A hidden page still gets its text, so that the frame it shows when it comes forward has
  // the clock; it keeps no timer, and coming forward reads the clock again.
  if (!document.hidden) clockTimer = setTimeout(tick, 60050 - Date.now() % 60000);
}
document.addEventListener('visibilitychange', tick);
addEventListener('focus', tick);
