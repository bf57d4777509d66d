// Failed event requests: the texts the page shows while it retries and when it gives up, and the
// reload that a session ended meanwhile gets.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/harness.mjs';
import { bootOf, openTestApp, textOf } from './lib/testapp.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function openPage(t, env = {}) {
  const opened = await openTestApp(t, browser, { env });
  await opened.page.goto(opened.app.url + '/m');
  await opened.page.locator('#ld').waitFor({ state: 'detached' });
  return opened;
}

const mask = (page) => page.locator('.mk');

test('a failed request is sent again, showing the retry texts, and the page recovers', async (t) => {
  const { page, events } = await openPage(t);
  await page.waitForFunction(() => document.getElementById('u-lTick').textContent !== 'tick 0');
  let failures = 2;
  await page.route('**/m/event', (route) => (failures-- > 0 ? route.abort() : route.continue()));
  await mask(page).locator('b', { hasText: 'Erro de conexão' }).waitFor();
  assert.equal(await mask(page).locator('span').textContent(), 'Repetindo...');
  await mask(page).waitFor({ state: 'detached' });

  // The retries carried the same request; ticks go on after it.
  const seqs = events.map((e) => e.seq);
  const repeated = seqs.filter((s, i) => seqs.indexOf(s) !== i);
  assert.equal(repeated.length, 2);
  assert.equal(new Set(repeated).size, 1);
  const seen = await textOf(page, 'lTick');
  await page.waitForFunction((s) => document.getElementById('u-lTick').textContent !== s, seen);
});

test('a server that cannot be reached shows the communication error', async (t) => {
  const { app, page } = await openPage(t);
  await app.stop();
  await mask(page).locator('b', { hasText: 'Erro de conexão' }).waitFor();
  await mask(page).locator('b', { hasText: 'Erro de comunicação' }).waitFor({ timeout: 20000 });
  assert.equal(await mask(page).locator('span').textContent(), '');
});

test('a tick of a session that ended meanwhile reloads the page into a new session', async (t) => {
  const { page } = await openPage(t, { WEB_TESTAPP_SESSION_TIMEOUT_MS: '1000' });
  const first = (await bootOf(page)).sid;
  // No request gets through until the session has timed out (1 s, looked for every 5 s).
  await page.route('**/m/event', (route) => route.abort());
  await mask(page).locator('b', { hasText: 'Erro de comunicação' }).waitFor({ timeout: 20000 });
  await page.unroute('**/m/event');

  await page.waitForFunction((sid) => {
    const boot = document.getElementById('boot');
    return boot && JSON.parse(boot.textContent).sid !== sid;
  }, first, { timeout: 20000 });
  await page.locator('#ld').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.getElementById('u-lTick').textContent !== 'tick 0');
});
