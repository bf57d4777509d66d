// The first load of a touch page and its timer ticks, in headless Chromium against the host.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/harness.mjs';
import { bootOf, openTestApp, sleep, textOf } from './lib/testapp.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function openPage(t, scenario) {
  const opened = await openTestApp(t, browser, {
    scenario,
    pageOptions: { viewport: { width: 800, height: 600 } },
  });
  const { app, page } = opened;
  await page.goto(app.url + '/');
  await page.waitForURL(/\/m$/);
  await page.locator('#ld').waitFor({ state: 'detached' });
  return opened;
}

test('the root address leads to the form, laid out and styled from its stored settings', async (t) => {
  const { page, events } = await openPage(t);
  assert.equal(await page.title(), 'Web Test App');
  assert.equal(await page.locator('link[rel=icon]').getAttribute('href'), '/favicon.ico');

  // Aligned controls: the band on top, the label at its top, the grid filling the rest.
  assert.deepEqual(await page.locator('#u-pTop').boundingBox(), { x: 0, y: 0, width: 800, height: 120 });
  assert.deepEqual(await page.locator('#u-lTick').boundingBox(), { x: 0, y: 0, width: 800, height: 50 });
  assert.deepEqual(await page.locator('#u-lText').boundingBox(), { x: 0, y: 50, width: 800, height: 70 });
  assert.deepEqual(await page.locator('#u-gData').boundingBox(), { x: 0, y: 120, width: 800, height: 480 });
  const style = await page.locator('#u-lTick').evaluate((e) => {
    const s = getComputedStyle(e);
    return [s.fontSize, s.fontWeight, s.color, getComputedStyle(e.parentElement).backgroundColor];
  });
  assert.deepEqual(style, ['32px', '700', 'rgb(255, 255, 255)', 'rgb(0, 120, 215)']);

  assert.equal(await textOf(page, 'lText'), '.');
  assert.deepEqual(await page.locator('#u-gData th').allTextContents(), ['Código', 'Nome']);
  const rows = await page.locator('#u-gData tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)),
  );
  assert.deepEqual(rows, [
    ['1', 'Primeira'],
    ['2', 'Segunda'],
  ]);

  // Once shown, the page reports it first, with the first sequence number.
  await assertEventually(() => events.length > 0);
  assert.deepEqual(events[0], { sid: (await bootOf(page)).sid, seq: 1, comp: 'TestForm', event: 'afterShow' });
});

test('timer ticks change captions, one request at a time and in order', async (t) => {
  const { page, events } = await openPage(t);
  // Only requests sent from now on count: one may be under way already, and so may some ticks.
  const inFlight = new Set();
  let most = 0;
  page.on('request', (r) => {
    if (r.url().endsWith('/m/event')) most = Math.max(most, inFlight.add(r).size);
  });
  const done = (r) => inFlight.delete(r);
  page.on('requestfinished', done);
  page.on('requestfailed', done);

  const from = Number((await textOf(page, 'lTick')).slice(5)) || 0;
  await page.waitForFunction(
    (n) => Number(document.getElementById('u-lTick').textContent.slice(5)) >= n,
    from + 3,
  );
  assert.equal(most, 1);
  const seqs = events.map((e) => e.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1));
  assert.ok(events.slice(1).every((e) => e.comp === 'tTick' || e.comp === 'tAction'));
  // Captions only ever grow: every tick's answer was applied in order.
  const later = await textOf(page, 'lTick');
  await page.waitForFunction((seen) => document.getElementById('u-lTick').textContent !== seen, later);
  assert.ok(Number((await textOf(page, 'lTick')).slice(5)) > Number(later.slice(5)));
});

test('every tick is sent, also while an earlier tick of its timer waits for its answer', async (t) => {
  const { page, events } = await openPage(t, 'slow');
  // tOther's first handler outlasts four intervals and turns it off; that answer stops its ticks.
  await page.waitForFunction(() => document.getElementById('u-lText').textContent === 'slow done');
  const ticks = await page.evaluate(() => window.__ticks);
  assert.ok(ticks >= 4, `${ticks} ticks`);
  const sent = () => events.filter((e) => e.comp === 'tOther').length;
  await assertEventually(() => sent() === ticks, 10000, `one tOther request for each of ${ticks} ticks`);
  await sleep(1000);
  assert.equal(sent(), ticks);
  const seqs = events.map((e) => e.seq);
  assert.deepEqual(seqs, seqs.map((_, i) => i + 1));
});

test('a caption holding markup is shown as that text', async (t) => {
  const { page } = await openPage(t, 'markup');
  await page.waitForFunction(() => document.getElementById('u-lText').textContent !== '.');
  assert.equal(await textOf(page, 'lText'), '<b>x</b> & <i>');
  assert.equal(await page.locator('#u-lText *').count(), 0);
});

test('every load of the page starts a session of its own', async (t) => {
  const { app, page } = await openPage(t);
  const other = await browser.newPage();
  t.after(() => other.close());
  await other.goto(app.url + '/m');
  const first = (await bootOf(page)).sid;
  const second = (await bootOf(other)).sid;
  assert.match(first, /^[0-9a-f]{32,}$/);
  assert.notEqual(first, second);
  await page.reload();
  assert.notEqual((await bootOf(page)).sid, first);
});

async function assertEventually(check, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) assert.fail(`${what} not met in ${ms} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
