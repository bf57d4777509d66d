// The panel page as a display shows it: the layout of the bands, the empty history, the timers
// off until the form is shown, one session per page, and what the show handler's first database
// read does to the page. Real host, real Firebird, headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, sourceDir, startHost } from './lib/harness.mjs';
import { TicketDatabase, launchBrowser, startPanel, waitFor } from './panel_fixture.mjs';

const artifacts = path.join(sourceDir, 'tests', 'browser', 'artifacts');

// Opens the panel in a new page at the display's design size. Records the event requests with the
// answers, and the alerts (dismissed).
async function openPanel(browser, url) {
  const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
  const events = [];
  const alerts = [];
  page.on('dialog', async (d) => {
    alerts.push(d.message());
    await d.dismiss();
  });
  page.on('response', async (res) => {
    const req = res.request();
    if (req.method() === 'POST' && req.url().endsWith('/m/event')) {
      events.push({ body: req.postDataJSON(), answer: await res.json().catch(() => null) });
    }
  });
  await page.goto(`${url}/`);
  await page.waitForSelector('#u-lSenha');
  const boot = JSON.parse(await page.locator('#boot').textContent());
  return { page, events, alerts, boot };
}

// Box and computed style of the element of component `name`.
function look(page, name) {
  return page.locator(`#u-${name}`).evaluate((el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return {
      box: [r.x, r.y, r.width, r.height].map(Math.round),
      text: el.textContent,
      background: s.backgroundColor,
      color: s.color,
      font: `${s.fontWeight} ${s.fontSize} ${s.fontFamily}`,
      align: s.textAlign,
    };
  });
}

const companyWithTypes = `
INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (5, 'Cinco');
INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (9, 'Nove');
INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E');
INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) VALUES (5, 1, 'Normal', 'N', 1);
`;

let browser;
let db;
before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  browser = await launchBrowser();
  db = await TicketDatabase.create();
  await db.exec(companyWithTypes);
});
after(async () => {
  await browser?.close();
  await db?.drop();
});

test('the bands, headings, notice and empty history at 960 x 600, no timer before the form is shown', async () => {
  const host = await startPanel(db);
  try {
    const { page, events, alerts, boot } = await openPanel(browser, host.url);
    await waitFor(() => events.some((e) => e.body.event === 'afterShow' && e.answer), 10000, 'the after-show answer');
    await page.screenshot({ path: path.join(artifacts, 'panel_layout.png') });

    const white = 'rgb(255, 255, 255)';
    const blue = 'rgb(0, 118, 215)';
    const expected = {
      UnimPanel1: { box: [0, 0, 960, 145], background: white },
      UnimPanel4: { box: [704, 0, 256, 145], background: white },
      lLocal: { box: [704, 0, 256, 71], text: '.', color: blue, font: /^700 53px "?Times New Roman/ },
      lNumero: { box: [704, 71, 256, 74], text: '.', color: blue, font: /^700 64px "?Times New Roman/ },
      UnimPanel5: { box: [0, 0, 704, 145], background: 'rgb(0, 120, 215)' },
      UnimLabel1: { box: [3, 3, 698, 42], text: 'Senha', color: white, font: /^700 32px "?Times New Roman/ },
      lSenha: { box: [3, 51, 698, 91], text: '.', color: white, font: /^700 64px "?Times New Roman/ },
      UnimPanel2: { box: [0, 145, 960, 35], background: white },
      UnimLabel4: {
        box: [0, 145, 960, 35], text: 'Histórico de chamadas', color: 'rgb(128, 128, 128)',
        font: /^700 29px "?Segoe Condensed/,
      },
      gHis: { box: [0, 180, 960, 383] },
      UnimPanel3: { box: [0, 563, 960, 37], background: 'rgb(255, 255, 0)' },
      UnimLabel5: {
        box: [0, 563, 960, 37],
        text: 'Fique atento ao painel, você poderá ser chamado a qualquer momento.',
        color: 'rgb(0, 0, 0)', font: /^700 24px "?Segoe UI/,
      },
    };
    for (const [name, want] of Object.entries(expected)) {
      const got = await look(page, name);
      assert.deepEqual(got.box, want.box, `${name} box`);
      if (want.text !== undefined) {
        assert.equal(got.text, want.text, `${name} text`);
        assert.equal(got.align, 'center', `${name} alignment`);
      }
      if (want.background) assert.equal(got.background, want.background, `${name} background`);
      if (want.color) assert.equal(got.color, want.color, `${name} colour`);
      if (want.font) assert.match(got.font, want.font, `${name} font`);
    }

    const titles = await page.locator('#u-gHis th').allTextContents();
    assert.deepEqual(titles, ['Chamada', 'Senha', 'Local']);
    // The company query's result has none of the columns: no values.
    assert.deepEqual((await page.locator('#u-gHis td').allTextContents()).filter((t) => t !== ''), []);

    assert.deepEqual(alerts, []);
    assert.equal(boot.ajax, 30000);
    assert.ok(!boot.ops.some((op) => op.op === 'timer'), 'a timer starts with the page');
    const sent = events.map((e) => e.body.event);
    assert.deepEqual(sent, ['afterShow'], 'only the after-show report before the first tick');
    await page.close();
  } finally {
    await host.stop();
  }
});

test('two pages are two sessions; the first company row is the one the checks use', async () => {
  const host = await startPanel(db);
  try {
    const one = await openPanel(browser, host.url);
    const two = await openPanel(browser, host.url);
    assert.notEqual(one.boot.sid, two.boot.sid);
    for (const p of [one, two]) {
      await waitFor(() => p.events.some((e) => e.body.event === 'afterShow' && e.answer), 10000, 'the after-show answer');
      const shown = p.events.find((e) => e.body.event === 'afterShow');
      assert.equal(shown.body.sid, p.boot.sid);
      // Company 5 has a ticket type, company 9 none: the checks passed, so the code was 5.
      assert.ok(shown.answer.ops.some((op) => op.op === 'timer' && op.id === 'tMon' && op.action === 'start'),
        JSON.stringify(shown.answer));
      assert.deepEqual(p.alerts, []);
      await p.page.close();
    }
  } finally {
    await host.stop();
  }
});

test('an empty company table lets the page load without an alert from the show handler', async () => {
  const empty = await TicketDatabase.create();
  await empty.exec("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E');");
  const host = await startPanel(empty);
  try {
    const { page, boot } = await openPanel(browser, host.url);
    assert.ok(!boot.ops.some((op) => op.op === 'alert'), JSON.stringify(boot.ops));
    assert.equal(await page.locator('#u-lSenha').textContent(), '.');
    await page.close();
  } finally {
    await host.stop();
    await empty.drop();
  }
});

test('an unreachable database gives an alert and the page stays', async () => {
  const host = await startPanel({ setting: '127.0.0.1/1:/nowhere/SENHAS.FDB' });
  try {
    const { page, alerts, boot } = await openPanel(browser, host.url);
    assert.ok(boot.ops.some((op) => op.op === 'alert'), JSON.stringify(boot.ops));
    await waitFor(() => alerts.length > 0, 10000, 'the alert');
    assert.ok(!alerts[0].includes(process.env.PAINEL_FB_PASSWORD ?? 'quaverlin'));
    const url = page.url();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(page.url(), url);
    for (const name of ['lSenha', 'lLocal', 'lNumero']) {
      assert.equal(await page.locator(`#u-${name}`).textContent(), '.');
    }
    assert.equal(await page.locator('#u-UnimLabel1').textContent(), 'Senha');
    await page.close();
  } finally {
    await host.stop();
  }
});

test('the first parameter DESIGN gives requests half an hour and opens the local root page', async () => {
  // A stand-in for the desktop's URL opener records what it was asked to open.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'painel-design-'));
  const opened = path.join(bin, 'opened');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  const host = await startHost({
    extension: path.join(buildDir, 'app-folder', 'painel.so'),
    args: ['DESIGN'],
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
  try {
    const { page, boot } = await openPanel(browser, host.url);
    assert.equal(boot.ajax, 1800000);
    await waitFor(() => fs.existsSync(opened), 5000, 'the URL opener');
    assert.equal(fs.readFileSync(opened, 'utf8'), 'http://localhost:9077/\n');
    await page.close();
  } finally {
    await host.stop();
    fs.rmSync(bin, { recursive: true, force: true });
  }
});

test('the invalid-session page: the teal table with both pictures, the message and the restart link', async () => {
  const host = await startHost({ extension: path.join(buildDir, 'app-folder', 'painel.so') });
  const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
  try {
    await page.goto(`${host.url}/m/no-such-session`);
    await page.screenshot({ path: path.join(artifacts, 'invalid_session.png') });
    const table = await page.locator('table').evaluate((t) => ({
      width: Math.round(t.getBoundingClientRect().width),
      left: Math.round(t.getBoundingClientRect().left),
      background: getComputedStyle(t).backgroundColor,
      cells: [...t.rows[0].cells].map((c) => c.getAttribute('width')),
    }));
    assert.deepEqual(table, { width: 800, left: 80, background: 'rgb(0, 96, 96)', cells: ['126', '522', '146'] });
    const pictures = await page.locator('img').evaluateAll((imgs) =>
      imgs.map((i) => [i.complete && i.naturalWidth, i.naturalHeight]));
    assert.deepEqual(pictures, [[126, 126], [126, 126]]);
    const text = await page.locator('body').innerText();
    assert.match(text, /Sessão inválida\.\.\. tempo da sessão expirou\. \(\/m\/no-such-session\)/);
    assert.match(text, /ZORIDO Gerador de Senhas/);
    const link = page.locator('a', { hasText: 'Reiniciar Aplicação' });
    assert.equal(await link.getAttribute('href'), '/');
    assert.equal(await link.evaluate((a) => getComputedStyle(a).color), 'rgb(255, 255, 255)');
  } finally {
    await page.close();
    await host.stop();
  }
});
