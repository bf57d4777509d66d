// The start-up checks seen from the browser: the paper-ticket message in place of the panel, and
// a panel that passes starting its monitor timer.
import assert from 'node:assert/strict';
import test from 'node:test';
import { TicketDatabase, openPanel, startPanelWithBrowser, waitFor } from './panel_fixture.mjs';

test('start-up checks', async (t) => {
  const db = await TicketDatabase.create();
  await db.ready();
  await db.exec(`UPDATE SE_PARAM SET SENHASTIP = ' c ';`);
  const { panel, browser } = await startPanelWithBrowser(t, db);

  await t.test('paper tickets: the message, bold at 30 px, in place of the panel', async () => {
    const p = await openPanel(browser, panel.url);
    try {
      const text = 'Este sistema está configurado para controle de senhas convencionais (em papel).';
      const b = await waitFor(
        () => p.page.evaluate((t) => {
          const el = [...document.querySelectorAll('b')].find((e) => e.textContent === t);
          if (!el) return null;
          const s = getComputedStyle(el);
          return { size: s.fontSize, weight: s.fontWeight };
        }, text),
        10000,
        'the paper-ticket message',
      );
      assert.deepEqual(b, { size: '30px', weight: '700' });
      assert.equal(await p.page.$('#u-lSenha'), null);
      await new Promise((r) => setTimeout(r, 6000));
      assert.deepEqual(p.events.map((e) => e.event), ['afterShow']);
    } finally {
      await p.close();
    }
  });

  await t.test('a panel that passes starts the monitor timer', async () => {
    await db.exec(`UPDATE SE_PARAM SET SENHASTIP = 'E';`);
    const p = await openPanel(browser, panel.url);
    try {
      await waitFor(() => p.events.some((e) => e.comp === 'tCarregar'), 12000, 'the load tick');
      const [shown, monitor, load] = p.events;
      assert.equal(shown.event, 'afterShow');
      assert.deepEqual([monitor.comp, monitor.event], ['tMon', 'timer']);
      assert.deepEqual([load.comp, load.event], ['tCarregar', 'timer']);
      const first = monitor.t - shown.t;
      // Counted from the after-show request: its answer, which starts the timer, may take a while.
      assert.ok(first >= 4900 && first < 8000, `first monitor tick ${first} ms after the after-show`);
      const pause = load.t - monitor.t;
      assert.ok(pause >= 80 && pause < 1000, `load tick ${pause} ms after the monitor tick`);
      for (const label of ['lSenha', 'lLocal', 'lNumero']) assert.equal(await p.caption(label), '.');
    } finally {
      await p.close();
    }
  });
});
