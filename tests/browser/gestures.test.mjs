// One gesture does one thing: a double click on a control that redraws what stands under the
// pointer (a panel that opens, a list row that moves up) acts once. Double clicks are made with
// the mouse as a hand makes them, two presses 150 or 300 ms apart, the second one counted as
// the second click of a double click, and with no time between them: a page busy with what the
// first press did takes both presses at once, before any of its timers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, startLauncher, recordPosts, animationsDone, toast, until, sleep } from './helpers.mjs';

let browser, home;
before(async () => { browser = await launchBrowser(); home = await startLauncher(); });
after(async () => { await browser?.close(); await home?.stop(); });

const VIEWPORTS = [{ width: 1366, height: 768 }, { width: 390, height: 800 }];
const DELAYS = [0, 150, 300];
// Longer than any double click: what comes after it is a gesture of its own.
const PAUSE = 700;

async function doubleClick(page, { x, y }, delay) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  if (delay) await sleep(delay);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}
const middle = (page, selector) => page.locator(selector).first().evaluate(e => {
  const r = e.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});
const stored = () => { try { return JSON.parse(home.read('inicio.json')); } catch { return {}; } };

const LINKS = ['uno', 'dos', 'tres', 'cuatro', 'cinco'].map(name => ({ name, url: `https://${name}.example/` }));

test('a double click on "Quitar" removes one link; a later click on the row that moved up removes it', async () => {
  for (const viewport of VIEWPORTS) {
    for (const delay of DELAYS) {
      const s = await openPage(browser, home.url, { viewport });
      const { page } = s;
      await page.evaluate(links => { state.links = links; save(); render(); }, LINKS);
      await until(() => stored().links?.length === 5, 5000, 'the stored links');
      await page.click('#add');
      await animationsDone(page);
      const where = await middle(page, '#contents .list button');
      await doubleClick(page, where, delay);
      await sleep(PAUSE);
      const what = `${viewport.width}px, ${delay} ms`;
      const names = () => page.evaluate(() => state.links.map(l => l.name));
      assert.deepEqual(await names(), ['dos', 'tres', 'cuatro', 'cinco'], what);
      await until(() => stored().links?.length === 4, 5000, 'the stored links after the double click');
      assert.deepEqual(stored().links.map(l => l.name), ['dos', 'tres', 'cuatro', 'cinco'], what);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Quitar dos', what + ': the focus on the row that moved up');
      // The row now under the pointer is removed by a click of its own.
      await page.mouse.click(where.x, where.y);
      assert.deepEqual(await names(), ['tres', 'cuatro', 'cinco'], what + ': a later click');
      s.check();
      await s.close();
    }
  }
});

// [button, the title of the panel it opens]
const OPENERS = [
  ['#settings', 'Ajustes'],
  ['#shield', 'Ajustes'],
  ['#cursors', 'Cursores'],
  ['#add', 'Accesos rápidos'],
  ['#clock', 'Reloj'],
  ['#account', 'Cuenta de Malvora'],
];

test('a double click on a button that opens a panel opens it and does nothing inside it', async () => {
  for (const viewport of VIEWPORTS) {
    for (const motion of ['reduce', 'no-preference']) {
      const s = await openPage(browser, null, { viewport });
      const { page } = s;
      await page.emulateMedia({ reducedMotion: motion });
      const posts = recordPosts(page);
      await page.goto(home.url);
      for (const [button, title] of OPENERS) {
        for (const delay of DELAYS) {
          const what = `${viewport.width}px, ${motion} motion, ${button}, ${delay} ms`;
          const before = await page.evaluate(() => JSON.stringify(state));
          const sent = posts.length;
          await doubleClick(page, await middle(page, button), delay);
          await sleep(PAUSE);
          assert.equal(await page.isVisible('#veil'), true, what + ': the panel stays open');
          assert.equal(await page.textContent('#heading'), title, what);
          assert.equal(await page.evaluate(() => document.activeElement.id), 'close', what + ': the focus stays on the close button');
          assert.equal(await page.evaluate(() => JSON.stringify(state)), before, what + ': nothing changed');
          assert.deepEqual(posts.slice(sent).map(p => p.text), [], what + ': nothing sent');
          await page.keyboard.press('Escape');
          await animationsDone(page);
        }
      }
      // A click of its own right after the panel opened acts at once, elsewhere in the panel.
      await page.click('#cursors');
      await page.getByRole('button', { name: 'Rayo', exact: true }).first().click();
      assert.equal(await page.evaluate(() => state.cursor), 2, `${viewport.width}px, ${motion} motion: a design chosen right away`);
      // So does a click on a control scrolled to where the opener was: it was brought there on purpose.
      await page.keyboard.press('Escape');
      await sleep(PAUSE);
      const spot = await middle(page, '#settings');
      await page.mouse.click(spot.x, spot.y);
      const under = await page.evaluate(({ x, y }) => {
        const box = document.getElementById('box'), save = [...box.querySelectorAll('button')].find(b => b.textContent === 'Guardar enlace');
        const r = save.getBoundingClientRect();
        box.scrollTop += r.top + r.height / 2 - y;
        return document.elementFromPoint(x, y) === save;
      }, spot);
      assert.ok(under, 'the button stands where the opener was');
      await page.mouse.click(spot.x, spot.y);
      await toast(page, 'Dirección actualizada');
      assert.equal(await page.isHidden('#veil'), true);
      s.check();
      await s.close();
    }
  }
});

test('a double click that closes a panel does nothing on the page under it', async () => {
  for (const viewport of VIEWPORTS) {
    for (const delay of DELAYS) {
      const s = await openPage(browser, null, { viewport });
      const { page } = s;
      const posts = recordPosts(page);
      await page.goto(home.url);
      const what = `${viewport.width}px, ${delay} ms`;
      // [opener (by keyboard), where the double click lands]
      const ways = [['#account', () => middle(page, '#close')]];
      // The veil where it lies over a tile: left of the panel in a wide window.
      if (viewport.width > 900) ways.push(['#settings', () => middle(page, '#nav .tile')]);
      for (const [opener, target] of ways) {
        await page.focus(opener);
        await page.keyboard.press('Enter');
        await animationsDone(page);
        const before = await page.evaluate(() => JSON.stringify(state));
        await doubleClick(page, await target(), delay);
        await sleep(PAUSE);
        assert.equal(await page.isHidden('#veil'), true, `${what}, ${opener}: the panel is closed and stays closed`);
        assert.deepEqual(s.navigations, [], `${what}, ${opener}: nothing opened`);
        assert.equal(await page.evaluate(() => JSON.stringify(state)), before, what);
      }
      assert.deepEqual(posts.map(p => p.text), [], what + ': nothing sent');
      s.check();
      await s.close();
    }
  }
});

test('a second press that the system does not count as a double click: dropped at 300 and 450 ms, acting at 600 ms', async () => {
  // [ms from the opening click to the second press, the links left]
  const PRESSES = [[300, ['dos', 'tres', 'cuatro', 'cinco']], [450, ['dos', 'tres', 'cuatro', 'cinco']], [600, ['tres', 'cuatro', 'cinco']]];
  for (const [delay, left] of PRESSES) {
    // A busy machine may stretch the time between the presses: such a try is not counted.
    let timed = null;
    for (let attempt = 0; attempt < 3 && !timed; attempt++) {
      const s = await openPage(browser, null, { before: page => page.addInitScript(() => {
        window.clicks = [];
        addEventListener('click', e => window.clicks.push(e.timeStamp), true);
      }) });
      const { page } = s;
      await page.goto(home.url);
      await page.evaluate(links => { state.links = links; save(); render(); }, LINKS);
      await until(() => stored().links?.length === 5, 5000, 'the stored links');
      await page.click('#add');
      await animationsDone(page);
      const where = await middle(page, '#contents .list button');
      await page.mouse.move(where.x, where.y);
      const first = await page.evaluate(() => window.clicks.length);
      await page.mouse.down();
      await page.mouse.up();
      const opened = Date.now();
      await sleep(delay - (Date.now() - opened) - 5);
      await page.mouse.down({ clickCount: 1 });
      await page.mouse.up({ clickCount: 1 });
      await sleep(PAUSE);
      const [a, b] = await page.evaluate(n => window.clicks.slice(n), first);
      if (b - a >= delay - 20 && b - a <= delay + 40) timed = { gap: b - a, names: await page.evaluate(() => state.links.map(l => l.name)) };
      s.check();
      await s.close();
    }
    assert.ok(timed, `${delay} ms: the second press came at its time in one of three tries`);
    assert.deepEqual(timed.names, left, `${delay} ms (${timed.gap.toFixed(0)} ms measured)`);
  }
});
