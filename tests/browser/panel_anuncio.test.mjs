// The spoken call in a real browser: the ring first, then exactly the sentence 2 s later, for
// texts that would break a naive script string; the alert where speech synthesis is missing.
import assert from 'node:assert/strict';
import test from 'node:test';
import { TicketDatabase, openPanel, startPanelWithBrowser, waitFor } from './panel_fixture.mjs';

const firstCallMs = 15000; // after-show, the 5 s monitor, the load tick, with room for a slow machine

test('call announcement', async (t) => {
  const db = await TicketDatabase.create();
  await db.ready({ desk: 'Mesa"\\\n</script>', number: '<b>2' });
  await db.exec(`INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR)
                 VALUES (1, 2, 'Recepção', '03');`);
  const { panel, browser } = await startPanelWithBrowser(t, db);

  const announce = async (ticket, expected) => {
    await db.ticket(ticket);
    const p = await openPanel(browser, panel.url);
    try {
      const log = await waitFor(
        async () => {
          const entries = await p.log();
          return entries.some((e) => e.what === 'speak') && entries;
        },
        firstCallMs,
        'the utterance',
      );
      const plays = log.filter((e) => e.what === 'play');
      const speaks = log.filter((e) => e.what === 'speak');
      assert.equal(plays.length, 1);
      assert.equal(speaks.length, 1);
      assert.equal(new URL(plays[0].src).pathname.endsWith('/sound/Ring06.wav'), true, plays[0].src);
      assert.equal(speaks[0].text, expected);
      const delay = speaks[0].t - plays[0].t;
      assert.ok(delay >= 1950 && delay < 2800, `speech ${delay} ms after the ring`);
      assert.deepEqual(
        log.filter((e) => e.what === 'alert' || e.what === 'pwned'),
        [],
      );
      await waitFor(() => p.sounds.length > 0, 5000, 'the ring file');
      assert.deepEqual(p.sounds, [{ status: 200, cached: false }]);
    } finally {
      await p.close();
    }
  };

  await t.test('quote, backslash, line break and </script> in the texts', () =>
    announce({ code: 1, text: 'A"1\\' }, 'Senha A"1\\ dirija-se ao Mesa"\\\n</script><b>2'));

  await t.test('a feminine desk word with accents', () =>
    announce({ code: 2, text: 'B002', user: 2 }, 'Senha B002 dirija-se a Recepção03'));

  await t.test('without speech synthesis: the alert only, no ring', async () => {
    await db.ticket({ code: 3, text: 'C003', user: 2 });
    const p = await openPanel(browser, panel.url, { speech: false });
    try {
      assert.equal(await p.page.evaluate(() => 'speechSynthesis' in window), false);
      const log = await waitFor(
        async () => {
          const entries = await p.log();
          return entries.some((e) => e.what === 'alert') && entries;
        },
        firstCallMs,
        'the alert',
      );
      assert.deepEqual(
        log.map((e) => [e.what, e.text]),
        [['alert', 'Sorry, your browser doesnt support text to speech']],
      );
      assert.equal(await p.caption('lSenha'), 'C003');
    } finally {
      await p.close();
    }
  });
});
