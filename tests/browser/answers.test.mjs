// What an event's answer makes the page do: AddJS scripts, the alert of a failing handler, and the
// terminate page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/harness.mjs';
import { openTestApp, sleep, textOf } from './lib/testapp.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const openPage = (t, scenario) => openTestApp(t, browser, { scenario });

test('scripts added by a handler run in the order they were added', async (t) => {
  const { app, page } = await openPage(t, 'scripts');
  await page.goto(app.url + '/m');
  await page.waitForFunction(() => window.__order?.length >= 3);
  assert.deepEqual(await page.evaluate(() => window.__order), [1, 2, 3]);
});

test('an exception escaping a handler is an alert, and the page goes on', async (t) => {
  const { app, page } = await openPage(t, 'throw');
  const dialog = new Promise((resolve) => page.once('dialog', resolve));
  await page.goto(app.url + '/m');
  const shown = await dialog;
  assert.equal(shown.type(), 'alert');
  assert.equal(shown.message(), 'Falha de teste no afterShow');
  await shown.accept();
  const before = await textOf(page, 'lTick');
  await page.waitForFunction((seen) => document.getElementById('u-lTick').textContent !== seen, before);
});

test('a terminated session shows its page with the message as markup, and sends nothing more', async (t) => {
  const { app, page, events } = await openPage(t, 'terminate');
  await page.goto(app.url + '/m');
  await page.locator('b', { hasText: 'Fim do teste' }).waitFor();
  assert.equal(await page.locator('#boot').count(), 0);
  const link = page.getByRole('link', { name: 'Restart application' });
  assert.match(await link.getAttribute('href'), /\/m$/);

  const sent = events.length;
  await sleep(1000);  // five tick intervals
  assert.equal(events.length, sent);

  // The link starts the application afresh, in a new session (which ends the same way).
  const reloaded = page.waitForRequest((r) => r.url().endsWith('/m') && r.method() === 'GET');
  await link.click();
  await reloaded;
  await page.locator('b', { hasText: 'Fim do teste' }).waitFor();
  assert.ok(events.length > sent);
});
