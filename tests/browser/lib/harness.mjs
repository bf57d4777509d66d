// Shared pieces of the browser tests: the build and source folders, headless Chromium, and the
// ISAPI host started on an ephemeral loopback port with a given extension.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

export const sourceDir = path.resolve(process.env.PAINEL_SOURCE_DIR ?? path.join(here, '../../..'));
export const buildDir = path.resolve(process.env.PAINEL_BUILD_DIR ?? path.join(sourceDir, 'build'));

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// Starts bin/isapi-host with `extension`; resolves once it prints where it listens.
export function startHost({ extension, args = [], env = {}, cwd, startTimeoutMs = 20000, stopTimeoutMs = 5000 }) {
  const host = path.join(buildDir, 'bin', 'isapi-host');
  const child = spawn(host, [...args, '--listen', '127.0.0.1:0', '--extension', extension], {
    cwd: cwd ?? buildDir,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`isapi-host did not start in ${startTimeoutMs} ms:\n${output}`));
    }, startTimeoutMs);
    const onData = (chunk) => {
      output += chunk;
      const m = /listening on (http:\/\/\S+?)\/?$/m.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', onData);
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`isapi-host exited (${code ?? signal}) before listening:\n${output}`));
    });
  });

  return ready.then((url) => ({
    url,
    process: child,
    output: () => output,
    // SIGTERM, then the exit. Rejects when the host does not exit 0: a host that has not exited
    // within `stopTimeoutMs` is killed ("host did not stop").
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      let timer;
      const overdue = new Promise((resolve) => {
        timer = setTimeout(resolve, stopTimeoutMs, 'overdue');
      });
      const outcome = await Promise.race([exited, overdue]);
      clearTimeout(timer);
      if (outcome === 'overdue') {
        child.kill('SIGKILL');
        await exited;
        throw new Error(`host did not stop in ${stopTimeoutMs} ms:\n${output}`);
      }
      if (outcome.code !== 0) throw new Error(`host exited ${outcome.code ?? outcome.signal} at its stop:\n${output}`);
    },
  }));
}
