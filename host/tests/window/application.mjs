// The application in a desktop session. One app per session: a second launch
// asks the running app to present its window and ends with status 0, and no
// second window appears. The menu's accelerators reach the page. Needs a
// session bus of its own, a display and xdotool:
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node application.mjs <kestrova-studio>
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, describe, it } from 'node:test';
import { resolve } from 'node:path';
import { defaultApp, serveOnLoopback, startApp, waitFor, watchdog } from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const key = 'single_0123456789abcdef0123456789abcdef_1700000000_deadbeef';
const files = [
  {
    file_uuid: 'u-1',
    file_name: 'clip.mp4',
    file_size: 1024,
    modified_time: '2024-03-01T10:00:00Z',
    is_registered: true,
  },
];
// The window's class is the application id, the name of its desktop entry.
const windowClass = '^com\\.kestrova\\.studio$';

let stub;
// The app's settings: the stub server and its key.
let env;
let first;
let second;
const stopAll = async () => {
  await second?.stop();
  await first?.stop();
  stub?.close();
};
const stopWatchdog = watchdog(180, stopAll);

// The app's visible windows on the display, whichever process owns them.
function visibleWindows() {
  return new Promise((resolveIds, reject) =>
    execFile('xdotool', ['search', '--onlyvisible', '--classname', windowClass], (error, stdout) => {
      // xdotool ends with status 1 when it finds nothing.
      if (error && error.code !== 1) reject(error);
      else resolveIds(stdout.split('\n').filter(Boolean));
    }),
  );
}

// Launches the app as a desktop would, and waits for it to end; one that runs
// on past `seconds` is ended and counts as not having handed over.
async function launchAgain(seconds = 10) {
  const child = spawn(appBinary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'inherit'] });
  const ended = once(child, 'exit');
  const late = setTimeout(() => child.kill('SIGKILL'), seconds * 1000);
  const [code, signal] = await ended;
  clearTimeout(late);
  return signal ? `killed after ${seconds} s (${signal})` : code;
}

const invoke = (driver, name, args) =>
  driver.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    [name, args],
  );

describe('the application in a desktop session', () => {
  before(async () => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'run under dbus-run-session: the test needs a session bus');
    stub = await serveOnLoopback((request, response) => {
      const url = new URL(request.url, 'http://stub');
      response.setHeader('content-type', 'application/json');
      if (url.pathname === '/api/v1/files/scan') return response.end(JSON.stringify({ files }));
      response.writeHead(404).end('{"error":"not found"}');
    });
    env = { KESTROVA_SERVER_URL: stub.url, KESTROVA_API_KEY: key };
    first = await startApp(appBinary, { env });
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  it('a later launch hands over to the running app and ends with status 0', async () => {
    assert.equal((await visibleWindows()).length, 1, 'the first window');
    for (let launch = 2; launch <= 3; launch += 1) {
      assert.equal(await launchAgain(), 0, `launch ${launch}`);
      assert.equal((await visibleWindows()).length, 1, `windows after launch ${launch}`);
    }
    // The first app still answers, in its one window, through its bridge.
    const { driver } = first;
    assert.equal(first.exitStatus(), null);
    assert.equal(await driver.title(), 'Kestrova Studio');
    assert.equal((await driver.cmd('GET', '/window/handles')).length, 1);
    assert.deepEqual(await invoke(driver, 'get_files', { pageSize: 10 }), { ok: true, value: files });
  });

  it('Ctrl+, asks the page to open its Preferences', async () => {
    const { driver } = first;
    await driver.exec(`window.__preferencesAsked = 0;
      window.addEventListener('kestrova:preferences', () => { window.__preferencesAsked += 1; });`);
    // WebDriver's keys reach the page only, never the menu: press them on the
    // display, as a user would.
    const [id] = await visibleWindows();
    execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', 'ctrl+comma']);
    await waitFor(() => driver.exec('return window.__preferencesAsked === 1'), { what: 'the Preferences event' });
  });

  it('a WebDriver session beside the running app gets a window of its own', async () => {
    second = await startApp(appBinary, { env });
    await waitFor(async () => (await visibleWindows()).length === 2, { what: 'a second window' });
    assert.deepEqual(await invoke(second.driver, 'get_files', { pageSize: 10 }), { ok: true, value: files });
    await second.stop();
    second = undefined;
    assert.equal(first.exitStatus(), null, 'the first app runs on');
    assert.equal(await first.driver.title(), 'Kestrova Studio');
  });
});
