// One panel end to end: a ticket that another connection marks is shown, announced, marked as
// called and shown in the history; the call is repeated 15 s later, its ring from the browser's
// cache, and polling resumes 5.1 s after that; texts with markup and quotes stay texts.
import assert from 'node:assert/strict';
import test from 'node:test';
import { TicketDatabase, lit, openPanel, startPanelWithBrowser, waitFor } from './panel_fixture.mjs';

// Timers on a busy machine: a figure may come late by this much, never early.
const slack = 1500;
const near = (value, expected, what) =>
  assert.ok(value >= expected - 100 && value <= expected + slack, `${what}: ${value} ms, expected about ${expected}`);

test('polling cycle', async (t) => {
  const db = await TicketDatabase.create();
  await db.ready();
  const desk = '<img src=x onerror=alert(1)>"\\';
  const number = '\n</script>';
  const hostile = '<svg onload=p()>"\\\n';
  await db.exec(`INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR)
                 VALUES (1, 2, ${lit(desk)}, ${lit(number)});`);
  const { panel, browser } = await startPanelWithBrowser(t, db);
  const p = await openPanel(browser, panel.url);
  const since = () => Date.now() - p.start;
  const ticks = (comp) => p.events.filter((e) => e.comp === comp);
  const spoken = async () => (await p.log()).filter((e) => e.what === 'speak');

  // The cycle runs and finds nothing.
  await waitFor(() => ticks('tCarregar').length > 0, 15000, 'the first load tick');

  await t.test('a marked ticket is shown, announced and marked as called', async () => {
    await db.ticket({ code: 1, text: 'A001' });
    const marked = since();
    await waitFor(async () => (await p.caption('lSenha')) === 'A001', 5100 + slack + 1000, 'the call');
    const shown = since() - marked;
    assert.ok(shown <= 5100 + slack, `shown ${shown} ms after the mark`);
    assert.equal(await p.caption('lLocal'), 'Mesa');
    assert.equal(await p.caption('lNumero'), '2');

    const [speech] = await waitFor(async () => (await spoken()).length === 1 && spoken(), 4000, 'the sentence');
    assert.equal(speech.text, 'Senha A001 dirija-se a Mesa2');
    const ring = (await p.log()).find((e) => e.what === 'play');
    near(speech.t - ring.t, 2000, 'speech after the ring');

    const [row] = await db.query('SELECT CHAMAR_SEN, CHAMOU_SEN, DTCHAMOU_SEN FROM SE_SENHAS WHERE CODIGO_SEN = 1');
    assert.equal(row.CHAMAR_SEN, 'X');
    assert.equal(row.CHAMOU_SEN, 'S');
    assert.notEqual(row.DTCHAMOU_SEN, null);
    const history = await p.page.$$eval('#u-gHis tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.equal(history.length, 1);
    assert.ok(history[0].includes('A001'), JSON.stringify(history));
    assert.ok(history[0].includes('Recepção'), JSON.stringify(history));
  });

  await t.test('the call is repeated 15 s later, then polling resumes', async () => {
    // Waits meanwhile; nothing may be called before the repeat.
    await db.ticket({ code: 2, text: hostile, user: 2 });
    const [first, second] = await waitFor(async () => (await spoken()).length === 2 && spoken(), 15000 + slack + 3000, 'the repeat');
    near(second.t - first.t, 15000, 'repeat after the first call');
    assert.equal(second.text, first.text);
    // The ring came over the network once; the repeat played the browser's copy.
    const rings = await waitFor(() => p.sounds.length === 2 && p.sounds, 5000, 'the second ring');
    assert.deepEqual(rings.map((r) => r.cached), [false, true], JSON.stringify(rings));
    assert.equal(rings[0].status, 200);
    assert.equal(await p.caption('lSenha'), 'A001');

    await waitFor(() => ticks('t2c').length === 1, 2000, 'the second-call tick');
    const repeat = ticks('t2c')[0];
    const next = await waitFor(
      () => ticks('tCarregar').find((e) => e.t > repeat.t),
      5100 + slack + 2000,
      'the next load tick',
    );
    near(next.t - repeat.t, 5100, 'next load tick after the repeat');
  });

  await t.test('texts with markup are shown and spoken as they are, and run nothing', async () => {
    await waitFor(async () => (await p.caption('lSenha')) === hostile, 5000, 'the hostile call');
    assert.equal(await p.caption('lLocal'), desk);
    assert.equal(await p.caption('lNumero'), number);
    const speeches = await waitFor(async () => (await spoken()).length === 3 && spoken(), 4000, 'the sentence');
    assert.equal(speeches[2].text, `Senha ${hostile} dirija-se ao ${desk}${number}`);
    const cells = await p.page.$$eval('#u-gHis tbody td', (tds) => tds.map((td) => td.textContent));
    assert.ok(cells.includes(hostile), JSON.stringify(cells));
    assert.equal(await p.page.$('#u-gHis img, #u-gHis svg, #u-lSenha *, #u-lLocal *, #u-lNumero *'), null);
    const log = await p.log();
    assert.deepEqual(log.filter((e) => e.what === 'alert' || e.what === 'pwned'), []);
    const [row] = await db.query('SELECT CHAMAR_SEN FROM SE_SENHAS WHERE CODIGO_SEN = 2');
    assert.equal(row.CHAMAR_SEN, 'X');
  });
});
