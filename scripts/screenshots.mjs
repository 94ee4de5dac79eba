// Pictures of the real window for the README: the Library, Search with hits,
// a person's detail, the player and the connection screen, in the light and
// the dark look, 1400 by 900, against the sample server. Run through
// scripts/screenshots.sh, which builds what is needed and runs this under
// Xvfb; run it again whenever the look changes.
//
// usage: node scripts/screenshots.mjs <kestrova-studio> <folder>
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  SampleServer,
  defaultApp,
  freshKey,
  makeCatalogue,
  origin,
  sampleServerNextTo,
  settledScript,
  startApp,
  waitFor,
} from '../testing/window.mjs';
import { Keys } from '../testing/webdriver.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const folder = resolve(process.argv[3] ?? 'docs/screenshots');
const LOOKS = ['light', 'dark'];

const SETTLED = settledScript(500);

// A PNG of 256 colours at most: a fraction of the size, and for flat
// surfaces and text no visible difference.
function squeeze(from, to) {
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-i',
    from,
    '-vf',
    'split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a',
    to,
  ]);
}

async function session(env, body) {
  const app = await startApp(appBinary, { env });
  const { driver } = app;
  const work = mkdtempSync(join(tmpdir(), 'kestrova-shots-'));
  const shot = async (name) => {
    await driver.execAsync(SETTLED);
    const raw = join(work, `${name}.png`);
    writeFileSync(raw, await driver.screenshot());
    const out = join(folder, `${name}.png`);
    squeeze(raw, out);
    console.log(`${out} (${Math.round(statSync(out).size / 1024)} KiB)`);
  };
  const open = async (path, selector) => {
    await driver.go(origin + path);
    await waitFor(() => driver.exec('return !!document.querySelector(arguments[0])', [selector]), { what: path });
  };
  const click = async (selector) => driver.click(await driver.find(selector));
  const choose = async (look) => {
    await click(`.gs-theme-btn[data-theme-choice="${look}"]`);
    await waitFor(() => driver.exec('return document.documentElement.dataset.theme === arguments[0]', [look]), {
      what: `the ${look} look`,
    });
  };
  try {
    await body({ driver, shot, open, click, choose });
  } finally {
    await app.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

async function main() {
  mkdirSync(folder, { recursive: true });
  makeCatalogue();
  const key = freshKey();
  const server = await new SampleServer(sampleServerNextTo(appBinary), key).start();
  const profile = mkdtempSync(join(tmpdir(), 'kestrova-shots-profile-'));
  // A profile of its own, and no keyring or desktop settings to find.
  const quiet = { XDG_CONFIG_HOME: join(profile, 'config'), DBUS_SESSION_BUS_ADDRESS: '', GSETTINGS_BACKEND: 'memory' };
  try {
    await session({ ...quiet, KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: key }, async (s) => {
      for (const look of LOOKS) {
        await s.open('/library', '.mp-file-card .lt-thumb');
        await s.choose(look);
        await s.shot(`library-${look}`);

        await s.open('/search', '.search-view');
        await s.driver.sendKeys(await s.driver.find('.search-bar input'), `woman at the harbour${Keys.Enter}`);
        await waitFor(() => s.driver.exec('return document.querySelectorAll(".result-card").length > 0'), {
          what: 'search hits',
        });
        await s.shot(`search-${look}`);

        // The player on the first hit, paused a second into its span.
        await s.click('.result-card');
        await waitFor(
          () =>
            s.driver.exec(`const v = document.querySelector('.video-player-modal video');
              return !!v && v.videoWidth > 0 && v.currentTime > 0;`),
          { what: 'the video to play' },
        );
        await s.driver.execAsync(`const done = arguments[arguments.length - 1];
          const v = document.querySelector('.video-player-modal video');
          v.pause();
          v.addEventListener('seeked', () => done(true), { once: true });
          v.currentTime = v.currentTime + 0.5;`);
        await s.shot(`player-${look}`);

        await s.open('/people', '.person-card');
        await s.click('.person-card');
        await waitFor(() => s.driver.exec('return !!document.querySelector(".strip-span")'), {
          what: "the person's traces",
        });
        await s.shot(`person-${look}`);
      }
    });
    // A first start without a key: the connection screen. The look chosen
    // above is kept in the profile; set each in turn.
    await session({ ...quiet, KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: '' }, async (s) => {
      for (const look of LOOKS) {
        await s.open('/library', '.kv-connect');
        await s.choose(look);
        await s.shot(`connection-${look}`);
      }
    });
  } finally {
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
}

await main();
