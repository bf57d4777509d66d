// Capacity of one host: N panel sessions of one company polling one Firebird server, each a
// simulated browser over loopback that follows the server's ops at the real timer cadence
// (monitor 5 s, load 100 ms, repeat 15 s), while another connection marks a ticket to be called
// every second and finishes those called more than about 30 s before. Prints the load tick's
// latency (p50/p99, as the client sees it over loopback), the host's memory per session, and calls
// made against calls announced and marked. A program that prints figures, not a test.
//
//   PAINEL_BUILD_DIR=<build> node bench/panel/capacity.mjs [sessions=200] [seconds=60]
// Needs the private Firebird server (scripts/firebird.sh start) and tests/browser/node_modules.
import fs from 'node:fs';
import os from 'node:os';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { fork } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { TicketDatabase, startPanel } from '../../tests/browser/panel_fixture.mjs';

// The marking process: one ticket a second for `seconds`, then the count.
async function mark({ file, seconds }) {
  const db = new TicketDatabase(file);
  let made = 0;
  const began = Date.now();
  while (Date.now() - began < seconds * 1000) {
    const tick = Date.now();
    made++;
    await db.ticket({ code: made, text: `T${made}`, time: new Date(tick).toISOString().slice(11, 19) });
    // Desks finish their tickets: about the last half minute of calls stays in the history.
    await db.exec(`UPDATE SE_SENHAS SET DTFINALIZOU_SEN = CURRENT_TIMESTAMP
                   WHERE CHAMOU_SEN = 'S' AND DTFINALIZOU_SEN IS NULL AND CODIGO_SEN <= ${made - 30};`);
    await sleep(Math.max(0, 1000 - (Date.now() - tick)));
  }
  return made;
}

const sessions = Number(process.argv[2] ?? 200);
const seconds = Number(process.argv[3] ?? 60);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const pct = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

// The sentence of an announcement script: the script string literal after msg.text.
function sentence(code) {
  const m = /msg\.text = ("(?:[^"\\]|\\.)*");/.exec(code);
  return m ? JSON.parse(m[1]) : null;
}

const stats = {
  latency: { tCarregar: [], idle: [], call: [], unhandled: [], tMon: [], t2c: [], afterShow: [] },
  errors: [],
  announced: new Map(), // ticket text -> Set of session indexes (first calls)
  repeats: 0,
};

// One browser page of the panel.
class Client {
  constructor(index, origin) {
    this.index = index;
    this.origin = origin;
    this.timers = new Map();
    this.queue = [];
    this.sending = false;
    this.seq = 0;
    this.ended = false;
  }

  async open() {
    const page = await (await fetch(`${this.origin}/m`)).text();
    const m = /<script[^>]*id="boot"[^>]*>([\s\S]*?)<\/script>/.exec(page);
    if (!m) throw new Error('no boot data in the page');
    this.boot = JSON.parse(m[1]);
    this.eventUrl = `${this.origin}${this.boot.app}/m/event`;
    this.apply(this.boot.ops ?? [], 'page');
    this.send(this.boot.form, 'afterShow');
  }

  apply(ops, comp) {
    for (const op of ops) {
      if (op.op === 'timer') {
        clearInterval(this.timers.get(op.id));
        this.timers.delete(op.id);
        if (op.action === 'start') this.timers.set(op.id, setInterval(() => this.send(op.id, 'timer'), op.interval));
      } else if (op.op === 'js') {
        const text = sentence(op.code);
        if (text === null) continue;
        if (comp === 't2c') {
          stats.repeats++;
        } else {
          if (!stats.announced.has(text)) stats.announced.set(text, new Set());
          stats.announced.get(text).add(this.index);
        }
      } else if (op.op === 'alert') {
        stats.errors.push(`session ${this.index}: alert ${op.text}`);
      }
    }
  }

  // Every tick, one request at a time, as the browser runtime sends them.
  send(comp, event) {
    if (this.ended) return;
    this.queue.push({ comp, event });
    this.pump();
  }

  async pump() {
    if (this.sending) return;
    this.sending = true;
    while (this.queue.length && !this.ended) {
      const item = this.queue[0];
      const body = JSON.stringify({ sid: this.boot.sid, seq: ++this.seq, comp: item.comp, event: item.event });
      const start = performance.now();
      try {
        const response = await fetch(this.eventUrl, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body,
        });
        const answer = await response.json();
        const elapsed = performance.now() - start;
        const ops = answer.ops ?? [];
        const found = item.comp === 'tCarregar' && ops.some((op) => op.op === 'js');
        // A load tick sent while the one before it ran finds its timer off: no handler runs, and
        // its answer stops the timer again. A handler that ran turned the monitor off, and on again
        // unless it made a call.
        const ran = found || ops.some((op) => op.op === 'timer' && op.id === 'tMon');
        if (item.comp === 'tCarregar' && !ran) stats.latency.unhandled.push(elapsed);
        else (stats.latency[item.event === 'afterShow' ? 'afterShow' : item.comp] ?? []).push(elapsed);
        if (item.comp === 'tCarregar' && ran) stats.latency[found ? 'call' : 'idle'].push(elapsed);
        if (!response.ok) stats.errors.push(`session ${this.index}: HTTP ${response.status}`);
        else if (typeof answer.terminate === 'string') {
          const text = answer.terminate.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');
          const m = /Link inv\S+ Servidor.*?ERRO:(.{0,160})/.exec(text);
          stats.errors.push(`session ${this.index}: terminated${m ? ':' + m[1] : ''}`);
          this.stop();
        } else this.apply(answer.ops ?? [], item.comp);
      } catch (e) {
        stats.errors.push(`session ${this.index}: ${e.message}`);
      }
      this.queue.shift();
    }
    this.sending = false;
  }

  stop() {
    this.ended = true;
    for (const t of this.timers.values()) clearInterval(t);
    this.timers.clear();
  }
}

// One run: the database, the host, the pages, the marking, the figures.
async function run() {
  const db = await TicketDatabase.create();
  await db.ready();
  // Every simulated display comes from 127.0.0.1, as displays behind a proxy do.
  const panel = await startPanel(db, ['--max-connections-per-client', '0']);
  const pid = panel.host.process.pid;
  let stopping = false;
  panel.host.process.once('exit', (code, signal) => {
    if (!stopping) stats.errors.push(`the host exited (${code ?? signal}):\n${panel.host.output().slice(-2000)}`);
  });
  let failed = false;
  try {
    // One page first, so that the server module and the library are in memory before the baseline.
    const warm = new Client(-1, panel.url);
    await warm.open();
    await sleep(1000);
    warm.stop();
    const rssBefore = rssKiB(pid);

    // Panels opened at random moments over one monitor interval, as displays are switched on.
    const clients = Array.from({ length: sessions }, (_, i) => new Client(i, panel.url));
    await Promise.all(clients.map(async (c) => {
      await sleep(Math.random() * 5000);
      await c.open();
    }));
    await sleep(6000);
    const rssSessions = rssKiB(pid);
    // The marker is a small process of its own, started before the measurements: starting isql
    // from this one would stall every simulated page while it forks.
    const marker = fork(fileURLToPath(import.meta.url), ['--marker', db.file, String(seconds)]);
    for (const k of Object.keys(stats.latency)) stats.latency[k].length = 0;
    // The client's own stalls count in every figure: measured so that they can be told apart.
    const lag = monitorEventLoopDelay({ resolution: 10 });
    lag.enable();

    // Another application marks one ticket to be called every second.
    marker.send('start');
    const made = await new Promise((resolve, reject) => {
      marker.once('message', resolve);
      marker.once('exit', (code) => reject(new Error(`the marking process exited (${code})`)));
    });
    // Time for the last ticket to be taken up and repeated.
    await sleep(22000);
    lag.disable();
    const rssEnd = rssKiB(pid);
    for (const c of clients) c.stop();

    const [{ MARKED }] = await db.query(`SELECT COUNT(*) AS MARKED FROM SE_SENHAS WHERE CHAMAR_SEN = 'X' AND CHAMOU_SEN = 'S'`);
    const [{ WAITING }] = await db.query(`SELECT COUNT(*) AS WAITING FROM SE_SENHAS WHERE CHAMAR_SEN = 'S'`);
    const byPanels = [...stats.announced.values()].map((s) => s.size);
    const lat = stats.latency;
    const fmt = (v) => v.toFixed(1);
    console.log(`sessions ${sessions}, marking for ${seconds} s, cores ${os.cpus().length}, load average ${os.loadavg()[0].toFixed(1)}`);
    console.log(`client event-loop delay: p50 ${(lag.percentile(50) / 1e6).toFixed(1)} ms  p99 ${(lag.percentile(99) / 1e6).toFixed(1)} ms`);
    console.log(`load tick  (tCarregar) n=${lat.tCarregar.length} p50 ${fmt(pct(lat.tCarregar, 0.5))} ms  p99 ${fmt(pct(lat.tCarregar, 0.99))} ms  max ${fmt(pct(lat.tCarregar, 1))} ms  (target p99 < 50 ms)`);
    console.log(`  finding nothing       n=${lat.idle.length} p50 ${fmt(pct(lat.idle, 0.5))} ms  p99 ${fmt(pct(lat.idle, 0.99))} ms`);
    console.log(`  making a call         n=${lat.call.length} p50 ${fmt(pct(lat.call, 0.5))} ms  p99 ${fmt(pct(lat.call, 0.99))} ms`);
    console.log(`  timer already off     n=${lat.unhandled.length} p50 ${fmt(pct(lat.unhandled, 0.5))} ms  p99 ${fmt(pct(lat.unhandled, 0.99))} ms  (no handler; not in the figures above)`);
    console.log(`monitor tick (tMon)    n=${lat.tMon.length} p50 ${fmt(pct(lat.tMon, 0.5))} ms  p99 ${fmt(pct(lat.tMon, 0.99))} ms`);
    console.log(`repeat tick (t2c)      n=${lat.t2c.length} p50 ${fmt(pct(lat.t2c, 0.5))} ms  p99 ${fmt(pct(lat.t2c, 0.99))} ms`);
    console.log(`host RSS: ${(rssBefore / 1024).toFixed(1)} MiB before, ${(rssSessions / 1024).toFixed(1)} MiB with the sessions, ${(rssEnd / 1024).toFixed(1)} MiB at the end; ${((rssSessions - rssBefore) / sessions).toFixed(0)} KiB per session`);
    console.log(`calls made ${made}, announced ${stats.announced.size} (by one panel ${byPanels.filter((n) => n === 1).length}, by several ${byPanels.filter((n) => n > 1).length}, most ${Math.max(0, ...byPanels)}; ${byPanels.reduce((a, b) => a + b, 0)} first announcements), repeats ${stats.repeats}, marked ${MARKED}, still waiting ${WAITING}`);
    console.log(`errors ${stats.errors.length}${stats.errors.length ? ': ' + stats.errors.slice(0, 5).join('; ') : ''}`);
  } catch (e) {
    failed = true;
    console.error(`capacity: ${e.stack ?? e}`);
    for (const error of stats.errors.slice(0, 5)) console.error(error);
  } finally {
    stopping = true;
    await panel.stop();
    await db.drop();
    // Client timers and the marking process may still run after a failure.
    process.exit(failed ? 1 : 0);
  }
}

if (process.argv[2] === '--marker') {
  process.once('message', async () => {
    process.send(await mark({ file: process.argv[3], seconds: Number(process.argv[4]) }));
    process.exit(0);
  });
} else {
  await run();
}
