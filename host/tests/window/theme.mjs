// The theme buttons in the real window: the dark look turns the main surfaces
// dark and GTK's with them (WebKit's prefers-color-scheme follows GTK's
// preference), the choice holds over a restart, and "follow the desktop"
// takes the settings portal's colour scheme at start and when it changes,
// or GNOME's own setting when there is no portal. The app runs in a D-Bus
// session of its own with a stand-in portal (fake_portal.py) and a fresh
// profile.
//
// usage: node theme.mjs <path-to-kestrova-studio>
// Run it under Xvfb; it starts its own D-Bus session and needs python3-gi.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startCatalogueServer } from '../../../testing/catalogue-server.mjs';
import { defaultApp, relaunch, shootOnFailure, waitFor, watchdog } from '../../../testing/window.mjs';

// A private session bus: the portal on it is this test's alone.
if (!process.env.KESTROVA_THEME_SESSION) {
  const run = spawnSync(
    'dbus-run-session',
    ['--', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    {
      stdio: 'inherit',
      env: { ...process.env, KESTROVA_THEME_SESSION: '1' },
    },
  );
  if (run.error) console.log(`not ok - cannot start dbus-run-session: ${run.error.message}`);
  process.exit(run.status ?? 1);
}

const PYTHON = '/usr/bin/python3';
const PORTAL = join(dirname(fileURLToPath(import.meta.url)), 'fake_portal.py');
const PREFERS = { light: 2, dark: 1 };

const appBinary = resolve(process.argv[2] ?? defaultApp);
const profile = mkdtempSync(join(tmpdir(), 'kestrova-theme-'));
const settingsFile = join(profile, 'kestrova-studio/settings.json');

let server;
let portal;
let app;
let driver;
let shot;
let env;

// The portal, preferring `scheme`; `prefer` changes its value and waits for
// it to have said so on the bus.
async function startPortal(scheme, ...options) {
  const child = spawn(PYTHON, [PORTAL, String(PREFERS[scheme]), ...options], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const heard = [];
  lines.on('line', (line) => heard.push(line));
  await waitFor(() => heard.includes('ready') || child.exitCode !== null, { what: 'the stand-in portal' });
  assert.equal(child.exitCode, null, 'the stand-in portal ended');
  return {
    async prefer(next) {
      child.stdin.write(`${PREFERS[next]}\n`);
      await waitFor(() => heard.includes(`changed ${PREFERS[next]}`), { what: `the portal to prefer ${next}` });
    },
    stop: async () => {
      if (child.exitCode !== null) return;
      child.stdin.end();
      await waitFor(() => child.exitCode !== null, { what: 'the portal to end' }).catch(() => child.kill());
    },
  };
}

const stopEverything = async () => {
  await app?.stop().catch(() => {});
  app = undefined;
  await portal?.stop();
  await server?.close?.();
  rmSync(profile, { recursive: true, force: true });
};
const stopWatchdog = watchdog(240, stopEverything);

async function launch() {
  app = await relaunch(appBinary, app, env, (session) => ({ driver, shot } = session));
}

// What the window shows: the page's look, the chosen button, the main
// surfaces' computed backgrounds, and GTK's preference as WebKit reports it.
const look = () =>
  driver.exec(`const luminance = (selector) => {
      const [r, g, b] = getComputedStyle(document.querySelector(selector)).backgroundColor.match(/\\d+/g).map(Number);
      return Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
    };
    return {
      theme: document.documentElement.dataset.theme,
      checked: document.querySelector('.gs-theme-btn[aria-checked="true"]')?.dataset.themeChoice,
      active: [...document.querySelectorAll('.gs-theme-btn.active')].map((b) => b.dataset.themeChoice),
      main: luminance('.kv-main'),
      side: luminance('.kv-side'),
      body: luminance('body'),
      scheme: getComputedStyle(document.documentElement).colorScheme,
      gtkDark: matchMedia('(prefers-color-scheme: dark)').matches,
    };`);

const isDark = (l) => l.theme === 'dark' && l.main < 60 && l.side < 60 && l.body < 60 && l.scheme === 'dark';
const isLight = (l) => l.theme === 'light' && l.main > 240 && l.side > 240 && l.body > 240 && l.scheme === 'light';

const choose = async (theme) => driver.click(await driver.find(`.gs-theme-btn[data-theme-choice="${theme}"]`));
// GNOME's own setting, in a key file that GSettings' keyfile backend reads
// and watches.
function gnomePrefers(scheme) {
  const folder = join(profile, 'glib-2.0/settings');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'keyfile'), `[org/gnome/desktop/interface]\ncolor-scheme='${scheme}'\n`);
}

const keptTheme = () => JSON.parse(readFileSync(settingsFile, 'utf8')).theme;
const journey = (name, body) => it(name, () => shootOnFailure(shot, name, body));

describe('the theme in the real window', () => {
  before(async () => {
    server = await startCatalogueServer({ size: 40 });
    portal = await startPortal('light');
    env = {
      KESTROVA_SERVER_URL: server.base,
      KESTROVA_API_KEY: server.key,
      XDG_CONFIG_HOME: profile,
      // Nothing of GNOME's own settings: the portal alone speaks for the desktop.
      GSETTINGS_BACKEND: 'memory',
    };
    await launch();
  });

  after(async () => {
    stopWatchdog();
    await stopEverything();
  });

  journey('a first start follows the desktop, which prefers light', async () => {
    const l = await look();
    assert.ok(isLight(l), JSON.stringify(l));
    assert.equal(l.checked, 'system');
    assert.deepEqual(l.active, ['system']);
    assert.equal(l.gtkDark, false);
  });

  journey('🌙 turns the main surfaces and GTK dark, and is kept', async () => {
    await choose('dark');
    await waitFor(async () => isDark(await look()), { what: 'the dark look' });
    await waitFor(async () => (await look()).gtkDark, { what: "GTK's dark preference" });
    assert.deepEqual((await look()).active, ['dark']);
    await waitFor(() => keptTheme() === 'dark', { what: 'the theme in settings.json' });
  });

  journey('the choice holds over a restart', async () => {
    await launch();
    const l = await look();
    assert.ok(isDark(l), JSON.stringify(l));
    assert.deepEqual(l.active, ['dark']);
    assert.equal(l.gtkDark, true);
    await choose('light');
    await waitFor(async () => isLight(await look()), { what: 'the light look' });
    await waitFor(async () => !(await look()).gtkDark, { what: "GTK's light preference" });
  });

  journey('🌗 follows a live change of the desktop, both ways', async () => {
    await choose('system');
    await waitFor(() => keptTheme() === 'system', { what: 'the theme in settings.json' });
    assert.ok(isLight(await look()));
    await portal.prefer('dark');
    await waitFor(async () => isDark(await look()), { what: 'the dark look after the desktop changed' });
    assert.equal((await look()).gtkDark, true);
    await portal.prefer('light');
    await waitFor(async () => isLight(await look()), { what: 'the light look after the desktop changed back' });
  });

  journey('under a desktop that prefers dark, 🌗 starts dark', async () => {
    await portal.prefer('dark');
    await launch();
    const l = await look();
    assert.ok(isDark(l), JSON.stringify(l));
    assert.deepEqual(l.active, ['system']);
    // Already at the first paint: the host handed the desktop's value over
    // before the page's first script ran.
    assert.deepEqual(await driver.exec('return window.__KESTROVA_APPEARANCE__'), {
      theme: 'system',
      desktop: 'dark',
      shown: 'dark',
    });
  });

  journey('an older portal, with Read and no ReadOne, is read and followed too', async () => {
    await app.stop();
    app = undefined;
    await portal.stop();
    portal = await startPortal('light', '--read-only-old');
    await launch();
    assert.ok(isLight(await look()));
    await portal.prefer('dark');
    await waitFor(async () => isDark(await look()), { what: 'the dark look from the older portal' });
  });

  journey("with no portal, 🌗 follows GNOME's own setting, at start and live", async () => {
    await app.stop();
    app = undefined;
    await portal.stop();
    gnomePrefers('prefer-dark');
    env = { ...env, GSETTINGS_BACKEND: 'keyfile' };
    await launch();
    const l = await look();
    assert.ok(isDark(l), JSON.stringify(l));
    assert.deepEqual(l.active, ['system']);
    gnomePrefers('prefer-light');
    await waitFor(async () => isLight(await look()), { what: 'the light look after GNOME changed' });
  });

  journey("with neither a portal nor GNOME's schema, the app runs on, in the default look", async () => {
    await app.stop();
    app = undefined;
    // No folder of XDG_DATA_DIRS holds a schema: GSettings, asked for one it
    // does not know, would end the process. WebDriver's own helpers need the
    // schemas, so the app runs by itself here and says what it found.
    const child = spawn(appBinary, [], {
      env: { ...process.env, ...env, XDG_DATA_DIRS: join(profile, 'no-data'), KESTROVA_LOG: 'debug' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let said = '';
    child.stderr.on('data', (chunk) => (said += chunk));
    try {
      await waitFor(() => said.includes('appearance: ') || child.exitCode !== null, {
        what: 'the app to read the desktop',
      });
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(child.exitCode, null, said);
      assert.match(said, /appearance: no portal and no GNOME setting; GTK says unknown/);
    } finally {
      child.kill('SIGTERM');
    }
  });
});
