// What the page benchmarks load: the native state the home page is given, and the floor page,
// a search box only, the least any page here can paint.
export const NATIVE = {
  api: 303, channel: 'Sin canal', eco: true, google: false, identity: {}, ms: 80,
  prefs: { links: [{ name: 'Wikipedia', url: 'https://es.wikipedia.org/' }] }, shield: true, user: '', version: 500,
};
export const FLOOR = '<!doctype html><html lang="es"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">' +
  '<title>Malvora · Inicio</title></head><body><form role="search"><input aria-label="Buscar" placeholder="Buscar"></form></body></html>';
