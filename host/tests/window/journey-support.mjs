// Plumbing for the real-window journeys: the sample analysis server, the app
// under WebKitWebDriver, the page probes the journeys share, and a runner that
// prints one ok / not ok line per journey.
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { once } from 'node:events';
import { Driver, waitFor } from './webdriver.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const catalogueDir = join(root, 'sample-server/catalogue');
export const catalogue = JSON.parse(readFileSync(join(catalogueDir, 'catalogue.json'), 'utf8'));
export const origin = 'kestrova://localhost';

// A fresh key of the server's form: 5 letters, 32 hex, 10 digits, 8 hex.
export function freshKey() {
  const letters = [...randomBytes(5)].map((b) => String.fromCharCode(97 + (b % 26))).join('');
  const digits = [...randomBytes(10)].map((b) => String(b % 10)).join('');
  return `${letters}_${randomBytes(16).toString('hex')}_${digits}_${randomBytes(4).toString('hex')}`;
}

export function makeCatalogue() {
  execFileSync('bash', [join(root, 'sample-server/make-catalogue.sh')], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The sample server as a child process. It can be stopped and started again on
// the same port, which is how a journey takes the server away from the app.
export class SampleServer {
  constructor(binary, key) {
    this.binary = binary;
    this.key = key;
    this.port = 0;
  }

  async start() {
    const child = spawn(this.binary, ['--port', String(this.port), '--catalogue', catalogueDir], {
      env: { ...process.env, KESTROVA_API_KEY: this.key },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    this.child = child;
    let out = '';
    child.stdout.setEncoding('utf8');
    const exited = once(child, 'exit').then(([code]) => {
      throw new Error(`sample server exited with status ${code} before listening`);
    });
    const listening = new Promise((resolveListening) => {
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
        if (match) resolveListening(Number(match[1]));
      });
    });
    this.port = await Promise.race([listening, exited]);
    exited.catch(() => {});
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  async stop() {
    const child = this.child;
    this.child = undefined;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const exited = once(child, 'exit');
    child.kill('SIGTERM');
    await exited;
  }
}

// Starts WebKitWebDriver and one app session. The app is launched through a
// wrapper that records its PID, so that it can be ended even when the driver
// cannot end it.
export async function startApp(app, env) {
  const work = mkdtempSync(join(tmpdir(), 'kestrova-journeys-'));
  const pidFile = join(work, 'pid');
  const wrapper = join(work, 'app.sh');
  const statusFile = join(work, 'status');
  writeFileSync(wrapper, `#!/bin/sh\n"${app}" "$@" &\necho $! > "${pidFile}"\nwait $!\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  const driver = await Driver.start({ env });
  driver.requestTimeout = 30_000;
  const stop = async () => {
    const child = driver.child;
    const exited = child.exitCode === null && child.signalCode === null ? once(child, 'exit') : null;
    await driver.stop();
    if (exited) {
      const late = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(late);
    }
    // The session's end closes the app; one that outlives it is ended by PID.
    if (existsSync(pidFile)) {
      const pid = Number(readFileSync(pidFile, 'utf8'));
      const appEnded = () => existsSync(statusFile);
      for (const signal of [null, 'SIGTERM', 'SIGKILL']) {
        if (signal) {
          try {
            process.kill(pid, signal);
          } catch {
            break; // already gone
          }
        }
        if (await waitFor(appEnded, { timeout: 5000 }).catch(() => false)) break;
      }
    }
    rmSync(work, { recursive: true, force: true });
  };
  try {
    // An app that cannot start ends the wait at once instead of at the timeout.
    let begun = false;
    const ended = waitFor(() => begun || existsSync(statusFile), { timeout: 60_000, what: 'the app' }).then(() => {
      if (!begun)
        throw new Error(
          `the app exited with status ${readFileSync(statusFile, 'utf8').trim()} before the session began`,
        );
    });
    ended.catch(() => {});
    await Promise.race([
      driver.newSession(wrapper).then(() => {
        begun = true;
      }),
      ended,
    ]);
    // The session can begin while the app's own first load is still running;
    // a navigation then races it and element look-ups can miss the page.
    await waitFor(
      () => driver.exec('return document.readyState === "complete" && !!document.querySelector(".kv-app")'),
      { what: "the app's first page load" },
    );
  } catch (error) {
    await stop();
    throw error;
  }
  return { driver, stop };
}

// Probes of page state that the journeys wait on.
export function page(driver) {
  const count = (selector) => driver.exec('return document.querySelectorAll(arguments[0]).length', [selector]);
  const texts = (selector) =>
    driver.exec('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', [selector]);
  return {
    count,
    texts,
    text: (selector) =>
      driver.exec('return document.querySelector(arguments[0])?.textContent.trim() ?? null', [selector]),
    rendered: (selector, what = selector) => waitFor(async () => (await count(selector)) > 0, { what }),
    gone: (selector, what = `${selector} to go`) => waitFor(async () => (await count(selector)) === 0, { what }),
    // The overlay player's video element, as the user would see it play.
    video: () =>
      driver.exec(`const v = document.querySelector('.video-player-modal video');
        return v && { currentTime: v.currentTime, duration: v.duration, paused: v.paused, ended: v.ended,
          videoWidth: v.videoWidth, error: v.error && v.error.code, src: v.currentSrc };`),
  };
}

// Waits until the player's video has really played: a decoded picture and a
// clock that moves while not paused.
export async function videoPlays(probe, { from = 0, what = 'the video to play' } = {}) {
  const first = await waitFor(
    async () => {
      const v = await probe.video();
      if (v?.error) throw new Error(`media error ${v.error} for ${v.src}`);
      return v && v.videoWidth > 0 && !v.paused && v.currentTime >= from ? v : null;
    },
    { what: `${what} (picture, start)` },
  );
  return waitFor(
    async () => {
      const v = await probe.video();
      return v && !v.paused && v.currentTime >= first.currentTime + 0.4 ? v : null;
    },
    { what: `${what} (clock advancing)` },
  );
}

// A refusal leaves nothing behind to wait for, so the only way to see that
// nothing happened is to watch for a while that the check keeps holding.
export async function holds(check, { during = 700, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + during;
  while (Date.now() < deadline) {
    if (!(await check())) throw new Error(`no longer true: ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

export function screenshots(driver) {
  const dir = join(root, 'test-results/window');
  mkdirSync(dir, { recursive: true });
  for (const old of readdirSync(dir)) if (old.startsWith('failed-')) rmSync(join(dir, old));
  return async (name) => {
    // Loaded pictures decoded and two frames drawn, so the picture shows what
    // the page holds now.
    await driver.execAsync(`const done = arguments[arguments.length - 1];
      const loaded = [...document.images].filter((i) => i.complete && i.naturalWidth > 0);
      Promise.all(loaded.map((i) => i.decode().catch(() => {})))
        .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
    writeFileSync(join(dir, `${name}.png`), await driver.screenshot());
  };
}

// Runs each journey as one test; a failing journey leaves a screenshot behind.
export function runner(driverRef, shot) {
  let failures = 0;
  const run = async (name, body) => {
    const started = Date.now();
    try {
      await body();
      console.log(`ok - ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (error) {
      failures += 1;
      console.log(`not ok - ${name}\n  ${String(error.stack ?? error).replaceAll('\n', '\n  ')}`);
      if (driverRef.driver) await shot(`failed-${name.toLowerCase().replace(/\W+/g, '-')}`).catch(() => {});
    }
  };
  run.failures = () => failures;
  return run;
}
