// Browser side of a touch page: applies the server's ops, runs the form's timers and sends its
// events one at a time, in order, retrying a failed request a few times before giving up on it.
(() => {
  'use strict';
  const boot = JSON.parse(document.getElementById('boot').textContent);
  const texts = boot.texts;
  const eventUrl = boot.app + '/m/event';
  const backoff = [500, 1000, 2000, 4000];
  const timers = new Map();
  const queue = [];
  let seq = 0;
  let sending = false;
  let ended = false;
  let unreachable = false;  // a request was given up on, and none has got through since
  let mask = null;

  const widget = (id) => document.getElementById('u-' + id);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function showMask(title, detail) {
    if (!mask) {
      mask = document.createElement('div');
      mask.className = 'mk';
      mask.innerHTML = '<div><b></b><span></span></div>';
      document.body.appendChild(mask);
    }
    mask.querySelector('b').textContent = title;
    mask.querySelector('span').textContent = detail || '';
  }

  function hideMask() {
    if (mask) mask.remove();
    mask = null;
  }

  function stopTimer(id) {
    clearInterval(timers.get(id));
    timers.delete(id);
  }

  // The first tick comes one interval after the start.
  function startTimer(op) {
    stopTimer(op.id);
    let client = null;
    if (op.client) {
      try {
        client = new Function(op.client);
      } catch (e) {
        console.error(e);
      }
    }
    timers.set(
      op.id,
      setInterval(() => {
        if (op.once) stopTimer(op.id);
        if (client) {
          try {
            client();
          } catch (e) {
            console.error(e);
          }
        }
        send(op.id, 'timer');
      }, op.interval),
    );
  }

  function fillGrid(grid, rows) {
    if (!grid) return;
    const classes = Array.from(grid.querySelectorAll('col'), (col) => col.className);
    const body = document.createDocumentFragment();
    for (const row of rows) {
      const tr = document.createElement('tr');
      row.forEach((text, i) => {
        const td = document.createElement('td');
        if (classes[i]) td.className = classes[i];
        td.textContent = text;
        tr.appendChild(td);
      });
      body.appendChild(tr);
    }
    grid.querySelector('tbody').replaceChildren(body);
  }

  const handlers = {
    caption(op) {
      const label = widget(op.id);
      if (label) label.textContent = op.text;
    },
    grid(op) {
      fillGrid(widget(op.id), op.rows);
    },
    timer(op) {
      if (op.action === 'start') startTimer(op);
      else stopTimer(op.id);
    },
    js(op) {
      // Indirect eval: the script runs in the global scope, as a page script would.
      (0, eval)(op.code);
    },
    alert(op) {
      window.alert(op.text);
    },
  };

  function apply(ops) {
    for (const op of ops) {
      if (ended) return;
      try {
        handlers[op.op](op);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The session ended: its page takes the place of this one, and nothing of this one runs on.
  function terminate(html) {
    ended = true;
    for (const id of [...timers.keys()]) stopTimer(id);
    queue.length = 0;
    document.open();
    document.write(html);
    document.close();
  }

  class HttpError extends Error {
    constructor(status) {
      super('HTTP ' + status);
      this.status = status;
    }
  }

  async function post(body) {
    const abort = new AbortController();
    const limit = setTimeout(() => abort.abort(), boot.ajax);
    try {
      const response = await fetch(eventUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        cache: 'no-store',
        signal: abort.signal,
      });
      if (!response.ok) throw new HttpError(response.status);
      return await response.json();
    } finally {
      clearTimeout(limit);
    }
  }

  // The answer to one event, or null when it could not be had. A retry sends the same body, so the
  // server knows it for the request it may already have handled.
  async function deliver(item) {
    const body = JSON.stringify({ sid: boot.sid, seq: item.seq, comp: item.comp, event: item.event });
    for (let attempt = 0; ; attempt++) {
      try {
        const answer = await post(body);
        unreachable = false;
        hideMask();
        return answer;
      } catch (e) {
        if (ended) return null;
        // The server refused the request itself: sending it again changes nothing.
        if (e instanceof HttpError && e.status < 500) {
          console.error(e);
          unreachable = false;
          hideMask();
          return null;
        }
        if (attempt === backoff.length) {
          unreachable = true;
          showMask(texts.comm);
          return null;
        }
        if (!unreachable) showMask(texts.conn, texts.retry);
        await sleep(backoff[attempt]);
      }
    }
  }

  async function pump() {
    if (sending) return;
    sending = true;
    while (queue.length && !ended) {
      const item = queue[0];
      item.seq = ++seq;
      const answer = await deliver(item);
      queue.shift();
      if (!answer || ended) continue;
      if (typeof answer.terminate === 'string') terminate(answer.terminate);
      else apply(answer.ops || []);
    }
    sending = false;
  }

  // Every tick is sent, also while an earlier one of its timer waits: the server runs no handler
  // for a tick of a timer that its answers have meanwhile turned off.
  function send(comp, event) {
    if (ended) return;
    queue.push({ comp, event });
    pump();
  }

  function show() {
    document.getElementById('ld').remove();
    apply(boot.ops);
    if (!ended) setTimeout(() => send(boot.form, 'afterShow'), 0);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', show);
  else show();
})();
