// Connecting from the app's own window, as a new user would: a fresh profile
// with no settings and no key in the environment, the sample server on a port
// of its own, and the keyring that the session offers. Run it inside
// keyring-session.sh for GNOME Keyring; without it (no session bus) the key
// is kept in memory only.
//
// usage: node connect.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { mkdirSync } from 'node:fs';
import { Keys, element } from '../../../testing/webdriver.mjs';
import {
  SampleServer,
  catalogue,
  defaultApp,
  freshKey,
  sampleServerNextTo,
  serveOnLoopback,
  shootOnFailure,
  relaunch,
  waitFor,
  watchdog,
} from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const key = freshKey();
const server = new SampleServer(resolve(process.argv[3] ?? sampleServerNextTo(appBinary)), key);
// A Secret Service on the session bus, or none at all.
const withKeyring = Boolean(process.env.KEYRING_HOME);
const profile = mkdtempSync(join(tmpdir(), 'kestrova-profile-'));
const folders = { XDG_CONFIG_HOME: join(profile, 'config'), XDG_DATA_HOME: join(profile, 'data') };

// Nothing from the machine's own settings: the variables set empty count as
// unset. Without a keyring the app must not find a session bus either.
const freshEnv = {
  ...folders,
  KESTROVA_SERVER_URL: '',
  KESTROVA_API_KEY: '',
  ...(withKeyring ? {} : { DBUS_SESSION_BUS_ADDRESS: '', XDG_RUNTIME_DIR: join(profile, 'run') }),
};

let app;
let driver;
let p;
let shot;

async function launch(env = freshEnv) {
  app = await relaunch(appBinary, app, env, (session) => ({ driver, page: p, shot } = session));
}

const journey = (name, body) => it(name, () => shootOnFailure(shot, name, body));
const statusText = () => p.text('.gs-connection');

async function fillAndConnect(url, apiKey) {
  const [urlField, keyField] = await driver.findAll('.kv-connect form input');
  await driver.clear(urlField);
  await driver.sendKeys(urlField, url);
  await driver.clear(keyField);
  await driver.sendKeys(keyField, `${apiKey}${Keys.Enter}`);
}

// Every file under the profile's folders whose bytes hold the key.
function filesHolding(secret) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && readFileSync(path).includes(secret)) found.push(path);
    }
  };
  for (const dir of [profile, process.env.KEYRING_HOME].filter(Boolean)) walk(dir);
  return found;
}

describe(`connecting from the app ${withKeyring ? 'with GNOME Keyring' : 'without a keyring'}`, () => {
  const stopWatchdog = watchdog(150, async () => {
    await app?.stop().catch(() => {});
    await server.stop().catch(() => {});
  });

  before(async () => {
    mkdirSync(freshEnv.XDG_RUNTIME_DIR ?? profile, { recursive: true, mode: 0o700 });
    await server.start();
    await launch();
  });

  after(async () => {
    stopWatchdog();
    await app?.stop().catch(() => {});
    await server.stop().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  });

  journey('a fresh profile asks for the server; a wrong key is refused, the right one connects', async () => {
    await driver.go('kestrova://localhost/library');
    await p.rendered('.kv-connect', 'the connection screen');
    assert.match(await p.text('.kv-connect [role="status"]'), /key/i);
    assert.equal(await statusText(), 'Not connected');

    await fillAndConnect(server.url, 'wrong-key');
    const refused = await waitFor(() => p.text('.kv-connect .kv-field-error'), { what: 'the refusal' });
    assert.match(refused, /refused the key: 401/);
    assert.ok(!refused.includes('wrong-key'), 'the message shows the key');
    await shot('connect-refused');

    await fillAndConnect(server.url, key);
    await p.rendered('.mp-file-card', 'the Library after connecting');
    await waitFor(async () => (await p.text('.mp-status')) === `${catalogue.files.length} files`, {
      what: 'the file count',
    });
    const port = new URL(server.url).port;
    assert.equal(await statusText(), `Connected · 127.0.0.1:${port}`);
    // The page's media URLs use the new key at once.
    const thumb = await driver.exec('return document.querySelector(".mp-file-card img")?.getAttribute("src") ?? ""');
    assert.ok(thumb.startsWith(`${server.url}/api/v1/file/`), thumb);
    assert.ok(thumb.includes(`api_key=${key}`), 'the thumbnail URL has the new key');
    await shot('connect-connected');
  });

  journey('the address is kept in settings.json and the key never in a file', async () => {
    const file = join(folders.XDG_CONFIG_HOME, 'kestrova-studio/settings.json');
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { server_url: server.url });
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(filesHolding(key), []);

    await driver.click(await driver.find('.gs-connection'));
    await p.rendered('.kv-prefs-modal', 'Preferences');
    const note = await p.text('.kv-prefs-modal .kv-prefs-note');
    if (withKeyring) assert.match(note, /keyring/i);
    else assert.match(note, /only until the app quits/);
    await shot('connect-preferences');
    await driver.pressKey(Keys.Escape);
    await p.gone('.kv-prefs-modal');
  });

  journey(
    withKeyring ? 'a restart connects without asking' : 'a restart asks again: the key was in memory only',
    async () => {
      await launch();
      await driver.go('kestrova://localhost/library');
      if (withKeyring) {
        await p.rendered('.mp-file-card', 'the Library after a restart');
        assert.equal(await p.count('.kv-connect'), 0);
      } else {
        await p.rendered('.kv-connect', 'the connection screen after a restart');
        const [urlField] = await driver.findAll('.kv-connect form input');
        const shown = await driver.exec('return arguments[0].value', [element(urlField)]);
        assert.equal(shown, server.url, 'the saved address is offered again');
      }
    },
  );

  journey('a server that stops answering ends in a time-out, not a stuck view', async () => {
    // Accepts every connection and never answers.
    const hung = await serveOnLoopback(() => {});
    try {
      await launch({
        ...freshEnv,
        KESTROVA_SERVER_URL: hung.url,
        KESTROVA_API_KEY: key,
        KESTROVA_REQUEST_TIMEOUT: '2',
      });
      await driver.go('kestrova://localhost/library');
      const said = await waitFor(() => p.text('.kv-connect [role="status"]'), {
        timeout: 20_000,
        what: 'the time-out on the connection screen',
      });
      assert.match(said, /did not answer within 2 s/);
      assert.match(await statusText(), /^No answer from 127\.0\.0\.1:/);
      await shot('connect-timeout');
    } finally {
      hung.close();
    }
  });
});
