// What the real-window tests and benchmarks share: free loopback ports, stub
// and sample analysis servers, WebKitWebDriver with the app under it, and the
// page probes and screenshots the journeys wait on.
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
import { after, before, it } from 'node:test';
import { freePort, waitFor } from './net.js';
import { Driver } from './webdriver.mjs';

export { freePort, serveOnLoopback, waitFor } from './net.js';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const catalogueDir = join(root, 'sample-server/catalogue');
export const catalogue = JSON.parse(readFileSync(join(catalogueDir, 'catalogue.json'), 'utf8'));
export const origin = 'kestrova://localhost';
// The built app and sample server, unless a command line names others.
export const defaultApp = join(root, 'build/default/bin/kestrova-studio');
export const sampleServerNextTo = (app) => join(dirname(app), 'kestrova-sample-server');

// A fresh key of the server's form: 5 letters, 32 hex, 10 digits, 8 hex.
export function freshKey() {
  const letters = [...randomBytes(5)].map((b) => String.fromCharCode(97 + (b % 26))).join('');
  const digits = [...randomBytes(10)].map((b) => String(b % 10)).join('');
  return `${letters}_${randomBytes(16).toString('hex')}_${digits}_${randomBytes(4).toString('hex')}`;
}

// Makes the sample catalogue's media files where they are missing.
export function makeCatalogue() {
  execFileSync('bash', [join(root, 'sample-server/make-catalogue.sh')], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The sample server as a child process. It can be stopped and started again on
// the same port, which is how a journey takes the server away from the app.
// Given PEM files { cert, key } it serves https; `args` go to it besides
// (['--synthetic', '1000000']).
export class SampleServer {
  constructor(binary, key, tls = null, args = []) {
    this.binary = binary;
    this.key = key;
    this.tls = tls;
    this.args = args;
    this.port = 0;
  }

  async start() {
    const tls = this.tls ? ['--tls-cert', this.tls.cert, '--tls-key', this.tls.key] : [];
    const child = spawn(this.binary, ['--port', String(this.port), '--catalogue', catalogueDir, ...tls, ...this.args], {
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
        const match = /listening on https?:\/\/127\.0\.0\.1:(\d+)/.exec(out);
        if (match) resolveListening(Number(match[1]));
      });
    });
    this.port = await Promise.race([listening, exited]);
    exited.catch(() => {});
    this.url = `${this.tls ? 'https' : 'http'}://127.0.0.1:${this.port}`;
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

// WebKitWebDriver on a free loopback port, with the given environment for the
// app it will launch.
export async function startDriver(env = {}) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const driver = new Driver(`http://127.0.0.1:${port}`, child);
  try {
    await waitFor(
      () => {
        if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with status ${child.exitCode}`);
        return fetch(`${driver.base}/status`).then((r) => r.ok);
      },
      { what: 'WebKitWebDriver' },
    );
  } catch (error) {
    child.kill();
    throw error;
  }
  return driver;
}

// Starts WebKitWebDriver and one app session, and waits for the page's first
// load. The app is launched through a wrapper that records its PID and exit
// status, so that it can be ended even when the driver cannot end it, and so
// that a test can read how it ended (exitStatus(): null while it runs).
export async function startApp(app, { env = {}, args = [] } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'kestrova-window-'));
  const pidFile = join(work, 'pid');
  const wrapper = join(work, 'app.sh');
  const statusFile = join(work, 'status');
  writeFileSync(wrapper, `#!/bin/sh\n"${app}" "$@" &\necho $! > "${pidFile}"\nwait $!\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  const exitStatus = () => (existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() : null);
  let driver;
  try {
    driver = await startDriver(env);
  } catch (error) {
    rmSync(work, { recursive: true, force: true });
    throw error;
  }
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
      if (!begun) throw new Error(`the app exited with status ${exitStatus()} before the session began`);
    });
    ended.catch(() => {});
    await Promise.race([
      driver.newSession(wrapper, args).then(() => {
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
  return { driver, stop, exitStatus };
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

// A script for execAsync that ends once the pictures in view are loaded and
// decoded (for at most 5 s), `pauseMs` more have passed (for the look's
// transitions) and two frames are drawn.
export const settledScript = (pauseMs) => `const done = arguments[arguments.length - 1];
  const inView = (i) => { const r = i.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight && r.width > 0; };
  const pictures = [...document.images].filter((i) => i.getAttribute('src') && inView(i));
  const loaded = Promise.all(pictures.map((i) => (i.complete ? null : new Promise((r) => i.addEventListener('load', r) || i.addEventListener('error', r)))));
  Promise.race([loaded, new Promise((r) => setTimeout(r, 5000))])
    .then(() => Promise.all(pictures.filter((i) => i.naturalWidth > 0).map((i) => i.decode().catch(() => {}))))
    .then(() => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), ${pauseMs}));`;

// Waits until every picture in the page that matches `selector` and has
// been asked for (cards below the view ask for theirs later) is decoded.
export const picturesShown = (driver, selector, what) =>
  waitFor(
    () =>
      driver.exec(
        `const imgs = [...document.querySelectorAll(arguments[0])].filter((i) => i.getAttribute('src'));
         return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);`,
        [selector],
      ),
    { what },
  );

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

// Saves what the window shows under test-results/window/<name>.png, after
// clearing the failure pictures of an earlier run.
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

// Runs a test body; when it fails, leaves a screenshot named after the test.
export async function shootOnFailure(shot, name, body) {
  try {
    await body();
  } catch (error) {
    // No picture when the app never came up; the test's own error stands.
    await shot?.(`failed-${name.toLowerCase().replace(/\W+/g, '-')}`).catch(() => {});
    throw error;
  }
}

// Ends the process if the tests have not finished by then, so that a hang
// past every wait still stops by itself; `stop` ends what the tests started.
export function watchdog(seconds, stop) {
  const timer = setTimeout(() => {
    console.log(`not ok - did not finish within ${seconds} s`);
    Promise.resolve()
      .then(stop)
      .finally(() => process.exit(1));
  }, seconds * 1000);
  timer.unref();
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () =>
      Promise.resolve()
        .then(stop)
        .finally(() => process.exit(1)),
    );
  }
  return () => clearTimeout(timer);
}

// Starts the app, first ending the one `running` names if any, and hands
// `started` its driver, page probes and screenshot taker; resolves to the new
// app.
export async function relaunch(appBinary, running, env, started) {
  await running?.stop();
  const app = await startApp(appBinary, { env });
  started({ driver: app.driver, page: page(app.driver), shot: screenshots(app.driver) });
  return app;
}

// Opens a route of the page in a fresh document, so that no state of an
// earlier journey is left; the marker tells the new document from the one it
// replaces.
export async function openFresh(driver, path, view) {
  await driver.exec('window.__previousDocument = true');
  await driver.go(origin + path);
  await waitFor(
    () => driver.exec('return !window.__previousDocument && !!document.querySelector(arguments[0])', [view]),
    { what: `${path} in a fresh document` },
  );
}

// The set-up of a file of journeys against the sample server, called inside
// its describe(): the app (argv[2]) and the sample server (argv[3], or the one
// built next to the app) with a fresh key, started before the tests and
// stopped after them, or by a watchdog after `seconds` if something hangs past
// every wait. `started` receives the session's driver, page probes and
// screenshot taker once the app is up. Returns the server, its key and
// `journey`, a test that leaves a screenshot behind when it fails.
export function sampleServerJourneys({ seconds, started, argv = process.argv }) {
  const appBinary = resolve(argv[2] ?? defaultApp);
  const key = freshKey();
  const server = new SampleServer(resolve(argv[3] ?? sampleServerNextTo(appBinary)), key);
  let app;
  let shot;
  const stopEverything = async () => {
    const running = app;
    app = undefined;
    await running?.stop().catch(() => {});
    await server.stop().catch(() => {});
  };
  const stopWatchdog = watchdog(seconds, stopEverything);

  before(async () => {
    makeCatalogue();
    await server.start();
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: key } });
    shot = screenshots(app.driver);
    started({ driver: app.driver, page: page(app.driver), shot });
  });

  after(async () => {
    stopWatchdog();
    await stopEverything();
  });

  return { server, key, journey: (name, body) => it(name, () => shootOnFailure(shot, name, body)) };
}
