// The framework's test application under the host, and what the tests read of its pages.
import path from 'node:path';
import { buildDir, startHost } from './harness.mjs';

export const testAppExtension = path.join(buildDir, 'tests/web/testapp-folder/web_testapp.so');

// `scenario` is the host's first parameter: what the test form's after-show handler does
// ("scripts", "throw", "terminate", "markup", "slow"; anything else: nothing).
export function startTestApp(scenario = 'plain', env = {}) {
  return startHost({ extension: testAppExtension, args: [scenario], env });
}

// The test application and a new page of `browser` for test `t`, both ended with the test, and
// the page's event requests as they leave it.
export async function openTestApp(t, browser, { scenario = 'plain', env = {}, pageOptions } = {}) {
  const app = await startTestApp(scenario, env);
  t.after(() => app.stop());
  const page = await browser.newPage(pageOptions);
  t.after(() => page.close());
  return { app, page, events: recordEvents(page) };
}

// Bodies of the event requests the page sends, in order, as they leave the browser.
export function recordEvents(page) {
  const events = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/m/event')) events.push(JSON.parse(request.postData()));
  });
  return events;
}

// The page's boot data (session id, texts, initial ops).
export function bootOf(page) {
  return page.evaluate(() => JSON.parse(document.getElementById('boot').textContent));
}

export function textOf(page, component) {
  return page.locator(`#u-${component}`).textContent();
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
