// What one display receives over the network, in headless Chromium against the real panel over a
// scratch database: its first load (every file the page fetches, compressed as the browser asks),
// a polling cycle that finds nothing, each call (the answer of the load tick that finds the ticket,
// the answer of its repeat 15 s later, the rings of both announcements) and the check of a kept
// ring once it is stale. Bytes are Chromium's own count of what arrived for each request, headers
// included, with the bodies' part beside it; what the browser's cache answers counts nothing. A
// program that prints figures, not a test.
//
//   PAINEL_BUILD_DIR=<build> node bench/panel/call_bytes.mjs [calls=3]
// Needs the private Firebird server (scripts/firebird.sh start) and tests/browser/node_modules.
import { TicketDatabase, launchBrowser, recorderScript, startPanel, waitFor } from '../../tests/browser/panel_fixture.mjs';

const calls = Number(process.argv[2] ?? 3);

// Every finished request of the page: address, event body, the status that came over the network
// (a 304 that the cache turns into a 200 for the page counts as 304), from the cache or not, bytes
// received (`wire`, headers included, and `body`, the rest).
async function recordNetwork(page) {
  const requests = new Map();
  const received = new Map();  // what came over the network, reported apart and in any order
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  cdp.on('Network.requestWillBeSent', ({ requestId, request }) => {
    requests.set(requestId, {
      path: new URL(request.url).pathname,
      event: request.postData ? JSON.parse(request.postData) : null,
      done: false,
    });
  });
  cdp.on('Network.responseReceivedExtraInfo', ({ requestId, statusCode, headersText }) => {
    received.set(requestId, { status: statusCode, headers: headersText?.length ?? 0 });
  });
  cdp.on('Network.responseReceived', ({ requestId, response }) => {
    const r = requests.get(requestId);
    if (r) r.cached = Boolean(response.fromDiskCache || response.fromMemoryCache);
  });
  cdp.on('Network.loadingFinished', async ({ requestId, encodedDataLength }) => {
    const r = requests.get(requestId);
    if (!r) return;
    r.wire = r.cached ? 0 : encodedDataLength;
    if (r.event) r.answer = (await cdp.send('Network.getResponseBody', { requestId })).body;
    r.done = true;
  });
  return () =>
    [...requests.entries()]
      .filter(([, r]) => r.done)
      .map(([id, r]) => {
        const net = received.get(id);
        return { ...r, status: net?.status, body: r.cached || !net ? 0 : r.wire - net.headers };
      });
}

const sum = (list, key) => list.reduce((total, r) => total + (r[key] ?? 0), 0);
const describe = (list) => `${sum(list, 'wire')} B received (${sum(list, 'body')} B of bodies)`;
const isCall = (r) => r.event?.comp === 'tCarregar' && r.answer?.includes('"op":"js"');

const db = await TicketDatabase.create();
let panel;
let browser;
let failed = false;
try {
  await db.ready();
  panel = await startPanel(db);
  browser = await launchBrowser();
  const context = await browser.newContext();
  await context.addInitScript(recorderScript());
  const page = await context.newPage();
  const seen = await recordNetwork(page);
  await page.goto(`${panel.url}/`);
  await page.waitForURL(/\/m$/);
  await waitFor(() => seen().some((r) => r.event?.comp === 'tCarregar'), 15000, 'the first load tick');
  const played = (what) => page.evaluate((w) => window.__panel.filter((e) => e.what === w).length, what);

  const first = seen().filter((r) => !r.event);
  console.log(`first load             ${describe(first)}`);
  for (const r of first) console.log(`  ${r.path.padEnd(20)} ${r.status} ${r.wire} B (${r.body} B body)`);

  // A cycle that finds nothing: one monitor tick and one load tick.
  const idle = seen().filter((r) => r.event && r.event.comp !== 'afterShow');
  const monitor = idle.find((r) => r.event.comp === 'tMon');
  const load = idle.find((r) => r.event.comp === 'tCarregar' && !isCall(r));
  if (monitor && load) console.log(`idle cycle (5.1 s)     ${describe([monitor, load])}`);

  // Chromium may play a ring it holds without asking for it again: the plays are counted in the page,
  // the loads on the network.
  const rings = () => seen().filter((r) => r.path.endsWith('/Ring06.wav'));
  let ringsBefore = 0;
  let playsBefore = 0;
  for (let call = 1; call <= calls; call++) {
    await db.ticket({ code: call, text: `A${String(call).padStart(3, '0')}` });
    await waitFor(async () => (await played('speak')) === 2 * call, 40000, `the repeat of call ${call}`);
    // The repeat's ring, if it is loaded at all, has finished loading by the time it is spoken.
    const all = seen();
    const found = all.filter(isCall)[call - 1];
    const repeat = all.filter((r) => r.event?.comp === 't2c')[call - 1];
    const loads = rings().slice(ringsBefore);
    ringsBefore += loads.length;
    const fetched = loads.filter((r) => !r.cached);
    const plays = (await played('play')) - playsBefore;
    playsBefore += plays;
    console.log(
      `call ${call}                 ${describe([found, repeat, ...fetched])}: answers ${found.wire} + ${repeat.wire} B, ` +
        `ring ${sum(fetched, 'wire')} B (${plays} plays: ${fetched.length} loaded over the network, ` +
        `${loads.length - fetched.length} from the HTTP cache)`,
    );
  }
  // Once the kept ring is stale (after its cache lifetime) the browser checks it again at the next
  // call; a fetch that must check its copy shows what that check costs.
  await page.evaluate(async () => (await fetch('sound/Ring06.wav', { cache: 'no-cache' })).arrayBuffer());
  await waitFor(() => rings().length > ringsBefore, 5000, 'the check of the ring');
  const check = rings().slice(ringsBefore);
  console.log(`stale ring checked     ${describe(check)}, status ${check.map((r) => r.status).join(', ')}`);
  await context.close();
} catch (e) {
  failed = true;
  console.error(`call_bytes: ${e.stack ?? e}`);
} finally {
  await browser?.close();
  await panel?.stop();
  await db.drop();
}
process.exit(failed ? 1 : 0);
