// What the panel's browser tests share: a throw-away ticket database on the private Firebird
// server (made with isql from db/schema.sql), a copy of the panel's application folder whose
// config.ini names it, the host serving that copy, and a page whose ring, speech and alert are
// recorded by an init script.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, launchBrowser, sourceDir, startHost } from './lib/harness.mjs';

const fbScript = path.join(sourceDir, 'scripts', 'firebird.sh');
const fbHost = process.env.PAINEL_FB_HOST ?? '127.0.0.1';
const fbPort = process.env.PAINEL_FB_PORT ?? '30553';
const fbData = process.env.PAINEL_FB_DATA ?? path.join(sourceDir, '.run', 'firebird', 'data');
const fbPassword = process.env.PAINEL_FB_PASSWORD ?? 'quaverlin';
const fbFallbackPassword = 'rowbek';

let databases = 0;

// Runs isql-fb as SYSDBA with `input` on stdin; resolves to its output, rejects on any error.
function isql(args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile('bash', [fbScript, 'isql', ...args], { maxBuffer: 1 << 24 }, (err, stdout, stderr) => {
      if (err || stderr.trim()) reject(new Error(`isql failed: ${stderr || err?.message}\n${input}`));
      else resolve(stdout);
    });
    child.stdin.end(input);
  });
}

// A string literal of Firebird SQL.
export const lit = (value) => (value === null || value === undefined ? 'NULL' : `'${String(value).replaceAll("'", "''")}'`);

export class TicketDatabase {
  static async create() {
    const file = path.join(fbData, `painel-browser-${process.pid}-${Date.now()}-${databases++}.fdb`);
    const schema = fs.readFileSync(path.join(sourceDir, 'db', 'schema.sql'), 'utf8');
    await isql(
      ['-b'],
      `SET SQL DIALECT 3;\nCREATE DATABASE '${fbHost}/${fbPort}:${file}' USER 'SYSDBA' PASSWORD '${fbPassword}' ` +
        `DEFAULT CHARACTER SET WIN1252;\n${schema}\nCOMMIT;\n`,
    );
    return new TicketDatabase(file);
  }

  constructor(file) {
    this.file = file;
    this.setting = `${fbHost}/${fbPort}:${file}`;
  }

  // Runs statements (each ending with ';') on an attachment of their own, committed at once.
  exec(sql) {
    return isql([this.setting, '-b', '-ch', 'UTF8'], `${sql}\nCOMMIT;\n`);
  }

  // Rows of one SELECT as objects of column -> text (null for NULL).
  async query(select) {
    const out = await isql([this.setting, '-b', '-ch', 'UTF8'], `SET LIST ON;\n${select};\n`);
    const rows = [];
    let row = null;
    for (const line of out.split('\n')) {
      const m = /^(\S+)\s+(.*)$/.exec(line.trimEnd());
      if (!m) {
        if (row) rows.push(row);
        row = null;
        continue;
      }
      row ??= {};
      row[m[1]] = m[2] === '<null>' ? null : m[2];
    }
    if (row) rows.push(row);
    return rows;
  }

  // Company 1 ready to poll: not paper mode, an ordinary and a preferential type, desk user 1.
  async ready({ desk = 'Mesa', number = '2' } = {}) {
    await this.exec(
      `INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'Empresa');
       INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E');
       INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) VALUES (1, 1, 'Normal', 'N', 1);
       INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) VALUES (1, 2, 'Preferencial', 'S', 2);
       INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR) VALUES (1, 1, ${lit(desk)}, ${lit(number)});`,
    );
  }

  // A ticket of company 1, type 1, user `user`, to be called (CHAMAR_SEN 'S') unless said otherwise.
  ticket({ code, text, user = 1, chamar = 'S', date = '2025-07-05', time = '08:00:00' }) {
    return this.exec(
      `INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN, HORA_SEN, DESCR_SEN, LOCAL_SEN, CHAMAR_SEN, CHAMOU_SEN)
       VALUES (1, ${code}, 1, '${date}', ${user}, '${time}', ${lit(text)}, 'Recepção', ${lit(chamar)}, 'N');`,
    );
  }

  async drop() {
    try {
      await isql([this.setting, '-b'], 'DROP DATABASE;\n');
    } catch {
      fs.rmSync(this.file, { force: true });
    }
  }
}

// A copy of the build's application folder whose config.ini names `db`, served by the host
// started with `args`.
export async function startPanel(db, args = []) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'painel-app-'));
  fs.cpSync(path.join(buildDir, 'app-folder'), folder, { recursive: true });
  fs.mkdirSync(path.join(folder, 'files'), { recursive: true });
  fs.writeFileSync(
    path.join(folder, 'files', 'config.ini'),
    `[Conexao]\r\nDataBase=${db.setting}\r\nSenhaAdmin=${fbPassword}\r\nSenhaAlternativa=${fbFallbackPassword}\r\n`,
  );
  const host = await startHost({ extension: path.join(folder, 'painel.so'), args });
  return {
    url: host.url,
    host,
    async stop() {
      try {
        await host.stop();
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  };
}

// The panel served over `db` and a browser for test `t`; they end with the test, and `db` with
// them.
export async function startPanelWithBrowser(t, db) {
  const panel = await startPanel(db);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    try {
      await panel.stop();
    } finally {
      await db.drop();
    }
  });
  return { panel, browser };
}

// Records, with performance.now() times, the ring's play, the utterances spoken, alerts and
// anything a hostile text could run (window.p). `speech: false` takes speech synthesis away.
// Every event request carries the moment the page sent it (X-Sent-At, ms since the epoch): the
// test reads it there rather than when the browser's report of the request reaches it, which on a
// busy machine can come late and by different amounts.
export function recorderScript({ speech = true } = {}) {
  return `(() => {
    const send = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).endsWith('/m/event'))
        init = { ...init, headers: { ...init?.headers, 'X-Sent-At': String(Date.now()) } };
      return send(url, init);
    };
    const log = (window.__panel = []);
    const note = (entry) => log.push({ ...entry, t: performance.now() });
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      note({ what: 'play', src: this.src });
      try { return play.call(this).catch(() => {}); } catch { return Promise.resolve(); }
    };
    window.alert = (text) => note({ what: 'alert', text: String(text) });
    window.p = window.f = () => note({ what: 'pwned' });
    if (${speech}) {
      window.SpeechSynthesisUtterance = class { constructor(text) { this.text = text ?? ''; } };
      Object.defineProperty(window, 'speechSynthesis', {
        configurable: true,
        value: { speak: (u) => note({ what: 'speak', text: u.text }), cancel() {}, getVoices: () => [] },
      });
    } else {
      delete window.speechSynthesis;
      delete Window.prototype.speechSynthesis;
    }
  })();`;
}

export async function openPanel(browser, url, options) {
  const context = await browser.newContext();
  await context.addInitScript(recorderScript(options));
  const page = await context.newPage();
  const events = [];
  const start = Date.now();
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/m/event')) {
      events.push({ ...JSON.parse(request.postData()), t: Number(request.headers()['x-sent-at']) - start });
    }
  });
  // Each load of the ring: its status, and whether the browser's cache answered it instead of
  // the server.
  const sounds = [];
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  cdp.on('Network.responseReceived', ({ response }) => {
    if (response.url.endsWith('/sound/Ring06.wav'))
      sounds.push({ status: response.status, cached: response.fromDiskCache || response.fromMemoryCache || false });
  });
  await page.goto(`${url}/`);
  await page.waitForURL(/\/m$/);
  return {
    page,
    context,
    events,
    sounds,
    start,
    log: () => page.evaluate(() => window.__panel),
    caption: (name) => page.$eval(`#u-${name}`, (e) => e.textContent),
    close: () => context.close(),
  };
}

export { launchBrowser };

// Polls `probe` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor(probe, timeoutMs, what = 'condition') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
