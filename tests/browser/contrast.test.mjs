// What the page draws in Windows' contrast themes (forced colours, light and dark) and the
// shield's two states, read from the pixels of screenshots.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, patchNative, settled, animationsDone } from './helpers.mjs';
import { grab, commonest, inkAgainst, changed, contrast } from './pixels.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

// [name, what emulateMedia gets]
const THEMES = [['normal', { forcedColors: 'none', colorScheme: 'dark' }], ['contraste claro', { forcedColors: 'active', colorScheme: 'light' }], ['contraste oscuro', { forcedColors: 'active', colorScheme: 'dark' }]];
const CONTRAST = THEMES.slice(1);

async function pageIn(media, { viewport = { width: 1366, height: 768 }, native = {} } = {}) {
  const s = await openPage(browser, null, { viewport });
  await s.page.emulateMedia(media);
  await patchNative(s.page, home.url, n => ({ ...n, ...native }));
  await s.page.route(home.url, r => r.request().method() === 'POST' ? r.fulfill({ body: 'ok' }) : r.fallback());
  await s.page.goto(home.url);
  await settled(s.page);
  return s;
}

// The share of an icon's box drawn in a colour that stands out (3:1) from the control's own
// background, the colour most of the control's pixels have.
async function iconInk(page, control) {
  const where = page.locator(control);
  const background = commonest(await grab(page, await where.boundingBox()));
  return inkAgainst(await grab(page, await where.locator('svg.i').first().boundingBox()), background);
}

test('in contrast themes every icon of the header, the search form and the dock stands out from its button', async () => {
  // [control, what it is]
  const icons = [['#shield', 'the shield'], ['#ai', 'the AI link'], ['#account', 'the account button'], ['#pick', 'the engine picker'], ['#go', 'the "Ir" arrow'], ['#nav .tile:nth-child(5) .ic', 'the GitHub tile']];
  const faint = [];
  for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 800 }]) {
    for (const [theme, media] of THEMES) {
      for (const shield of [true, false]) {
        const s = await pageIn(media, { viewport, native: { shield } });
        for (const [control, what] of icons) {
          const ink = await iconInk(s.page, control);
          if (ink < 0.1) faint.push(`${theme} ${viewport.width}px, filter ${shield}: ${what} has ${(ink * 100).toFixed(1)} % of its box in a colour that stands out`);
        }
        s.check();
        await s.close();
      }
    }
  }
  assert.deepEqual(faint, []);
});

test('in contrast themes the chosen swatch, time zone, pointer design and account tab keep a visible mark, their words readable', async () => {
  // [what, how to open its panel, the control to choose]
  const choices = [
    ['a colour swatch', page => page.click('#settings'), page => page.getByRole('button', { name: 'Violeta', exact: true })],
    ['a time zone', page => page.click('#clock'), page => page.getByRole('button', { name: 'Madrid', exact: true })],
    ['a pointer design', page => page.click('#cursors'), page => page.locator('#contents .design').nth(9)],
    ['the pointer of the system', async page => {
      await page.click('#cursors');
      await page.locator('#contents .design').first().click();
    }, page => page.getByRole('button', { name: 'Cursor del sistema' })],
    ['an account tab', page => page.click('#account'), page => page.locator('#contents .tabs button').nth(1)],
  ];
  const unmarked = [];
  for (const [theme, media] of CONTRAST) {
    for (const [what, open, control] of choices) {
      const s = await pageIn(media);
      const { page } = s;
      await open(page);
      await animationsDone(page);
      // The same control unchosen and chosen, away from the pointer and the focus.
      const calm = async () => {
        await page.mouse.move(1, 1);
        await page.evaluate(() => document.activeElement.blur());
        await animationsDone(page);
      };
      await calm();
      const box = await control(page).boundingBox();
      const unchosen = await grab(page, box, 6);
      await control(page).click();
      assert.equal(await control(page).getAttribute('aria-pressed'), 'true', what);
      await calm();
      const chosen = await grab(page, box, 6);
      const mark = changed(unchosen, chosen);
      if (mark < 0.05) unmarked.push(`${theme}: choosing ${what} changes ${(mark * 100).toFixed(1)} % of its pixels`);
      // The chosen control's own words still read against what the mark puts behind them.
      const words = await control(page).evaluate(e => {
        const text = [...e.childNodes].find(n => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
        if (!text) return null;
        const range = document.createRange();
        range.selectNodeContents(text);
        const r = range.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      if (words) {
        const drawn = await grab(page, words);
        const ink = inkAgainst(drawn, commonest(drawn));
        if (ink < 0.05) unmarked.push(`${theme}: the words of ${what}, chosen, have ${(ink * 100).toFixed(1)} % of their box in a colour that stands out`);
      }
      s.check();
      await s.close();
    }
  }
  assert.deepEqual(unmarked, []);
});

test('in a narrow window the shield with the filter on and off can be told apart at a glance', async () => {
  const alike = [];
  for (const viewport of [{ width: 720, height: 700 }, { width: 390, height: 800 }]) {
    for (const [theme, media] of THEMES) {
      const drawn = [];
      for (const shield of [true, false]) {
        const s = await pageIn(media, { viewport, native: { shield } });
        drawn.push(await grab(s.page, await s.page.locator('#shield svg.i').boundingBox(), 2));
        s.check();
        await s.close();
      }
      const differ = changed(...drawn);
      if (differ < 0.15) alike.push(`${theme} ${viewport.width}px: the shield on and off differ in ${(differ * 100).toFixed(1)} % of its pixels`);
    }
  }
  assert.deepEqual(alike, []);
});

test('in contrast themes the chosen engine\'s tick takes the highlight\'s text colour and stands out from it', async () => {
  const faint = [];
  for (const [theme, media] of CONTRAST) {
    const s = await pageIn(media);
    const { page } = s;
    await page.click('#pick');
    const chosen = page.locator('#engines button[aria-pressed="true"]');
    const [colours, tick] = await chosen.evaluate(b => {
      const r = b.getBoundingClientRect(), right = parseFloat(getComputedStyle(b).paddingRight);
      return [[getComputedStyle(b, '::after').color, getComputedStyle(b).color], { x: r.right - right - 16, y: r.top + 4, width: 16, height: r.height - 8 }];
    });
    await page.mouse.move(1, 1);
    const drawn = await grab(page, tick);
    const ink = inkAgainst(drawn, commonest(drawn));
    if (colours[0] !== colours[1]) faint.push(`${theme}: the tick is ${colours[0]}, the engine's name ${colours[1]}`);
    if (ink < 0.01) faint.push(`${theme}: the tick has ${(ink * 100).toFixed(1)} % of its box in a colour that stands out`);
    s.check();
    await s.close();
  }
  assert.deepEqual(faint, []);
});

test('in contrast themes every button keeps its boundary, drawn on each of its four sides', async () => {
  // [what, how to reach it, the control]
  const controls = [
    ['"Ir"', null, page => page.locator('#go')],
    ['the engine picker', null, page => page.locator('#pick')],
    ['a tile', null, page => page.locator('#nav .tile').first()],
    ['"Añadir"', null, page => page.locator('#add')],
    ['the clock', null, page => page.locator('#clock')],
    ['"Añadir acceso"', page => page.click('#add'), page => page.getByRole('button', { name: 'Añadir acceso' })],
    ['the close button', page => page.click('#add'), page => page.locator('#close')],
    ['"Crear mi cuenta"', async page => {
      await page.click('#account');
      await page.getByLabel('Acepto los términos de uso y privacidad').check();
    }, page => page.getByRole('button', { name: 'Crear mi cuenta' })],
    ['the tab "Iniciar sesión"', page => page.click('#account'), page => page.locator('#contents .tabs button').nth(1)],
    ['"Iniciar sesión"', async page => {
      await page.click('#account');
      await page.locator('#contents .tabs button').nth(1).click();
    }, page => page.locator('#contents .btn')],
  ];
  const bare = [];
  for (const [theme, media] of CONTRAST) {
    for (const [what, open, control] of controls) {
      const s = await pageIn(media);
      const { page } = s;
      if (open) await open(page);
      await animationsDone(page);
      await page.mouse.move(1, 1);
      await page.evaluate(() => document.activeElement.blur());
      const box = await control(page).boundingBox();
      const m = 4, drawn = await grab(page, box, m);
      // The colour beside the control, halfway down its left side, and what stands out from it
      // in a strip across each side's middle.
      const at = (x, y) => (Math.round(y) * drawn.width + Math.round(x)) * 4;
      const beside = drawn.data.subarray(at(1, drawn.height / 2), at(1, drawn.height / 2) + 4);
      const sides = { top: [], bottom: [], left: [], right: [] };
      for (let d = -2; d <= 2; d++) {
        sides.top.push(at(drawn.width / 2, m + d));
        sides.bottom.push(at(drawn.width / 2, drawn.height - 1 - m + d));
        sides.left.push(at(m + d, drawn.height / 2));
        sides.right.push(at(drawn.width - 1 - m + d, drawn.height / 2));
      }
      const missing = Object.entries(sides).filter(([, points]) => !points.some(i => contrast(drawn.data, i, beside, 0) >= 3)).map(([side]) => side);
      if (missing.length) bare.push(`${theme}: ${what} has no boundary on its ${missing.join(', ')}`);
      s.check();
      await s.close();
    }
  }
  assert.deepEqual(bare, []);
});
