// A long session in the real window against the sample server, driven through
// WebKitWebDriver (run under a display, e.g. xvfb-run). Each round is 2,000
// commands (all five kinds), 200 view switches, 200 opens and closes of the
// player and 200 of a person's detail, interleaved; rounds repeat. Prints the
// process tree's memory at the start, every 500 actions and at the end, the
// growth after the first round, and every action that failed. Never fails on
// a figure.
//
// usage: node soak.mjs <kestrova-studio> [rounds] [sample-server]
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  SampleServer,
  catalogue,
  defaultApp,
  freshKey,
  makeCatalogue,
  sampleServerNextTo,
  startApp,
} from '../../testing/window.mjs';
import { processTree, treeMemory } from './memory.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const rounds = Number(process.argv[3] ?? 3);
const serverBinary = resolve(process.argv[4] ?? sampleServerNextTo(appBinary));
const chunk = 500; // actions between two memory samples
const batch = 50;

// One round: in every 13 actions, 10 commands, one view switch, one player
// and one detail.
// SOAK_ONLY=command|view|player|detail keeps one kind, to see which one the
// memory follows.
const only = process.env.SOAK_ONLY;
const round = Array.from({ length: 2600 }, (_, i) => {
  const k = i % 13;
  return k < 10 ? 'command' : ['view', 'player', 'detail'][k - 10];
}).filter((kind) => !only || kind === only);

// Runs a list of actions in the page, each waiting for what the user would
// see, and answers the failures.
const actionsScript = `
  const [actions, start, people, done] = arguments;
  const invoke = (name, args) => window.__HOST_INTERNALS__.invoke(name, args);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check, what) => {
    const end = performance.now() + 20000;
    while (!check()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(5);
    }
  };
  const $ = (selector) => document.querySelector(selector);
  const views = [['Search', '.search-view'], ['Library', '#kv-files-page'], ['People', '.people-view']];
  // WebKit refuses a page more than 100 history entries in 10 s, and the
  // router then loads the page anew, which would end this script. Each view
  // switch writes two (the router updates the current entry, then adds one),
  // so switches are held to 40 in any 10 s; no person switches that fast.
  const switches = (window.__soakSwitches ??= []);
  const paced = async () => {
    for (;;) {
      while (switches.length && performance.now() - switches[0] > 10500) switches.shift();
      if (switches.length < 40) break;
      await sleep(100);
    }
    switches.push(performance.now());
  };
  const show = async (label, marker) => {
    if ($(marker)) return;
    await paced();
    [...document.querySelectorAll('.gs-nav-item')].find((e) => e.textContent.includes(label)).click();
    await until(() => $(marker), 'the ' + label + ' view');
  };
  const commands = [
    () => invoke('get_files', { pageSize: 500 }),
    () => invoke('get_people', { page: 1, perPage: 1000 }),
    (i) => invoke('get_faces', { uuid: people[i % people.length], perPage: 100 }),
    (i) => invoke('get_traces', { uuid: people[i % people.length], perPage: 100 }),
    () => invoke('search_llm_smart', { query: 'a woman walking by the harbour', limit: 10 }),
  ];
  const run = {
    async command(i) {
      const list = await commands[i % 5](i);
      if (!Array.isArray(list)) throw new Error('not a list: ' + JSON.stringify(list));
    },
    async view(i) {
      const [label, marker] = views[i % 3];
      const [otherLabel, otherMarker] = views[(i + 1) % 3];
      await show(otherLabel, otherMarker);
      await show(label, marker);
    },
    async player(i) {
      await show('Library', '#kv-files-page');
      await until(() => document.querySelectorAll('.mp-play-btn').length > 0, 'the file cards');
      const buttons = document.querySelectorAll('.mp-play-btn');
      buttons[i % buttons.length].click();
      await until(() => $('.video-player-modal video'), 'the player');
      $('.video-player-modal .close-btn').click();
      await until(() => !$('.video-player-modal'), 'the player to close');
    },
    async detail(i) {
      await show('People', '.people-view');
      await until(() => document.querySelectorAll('.person-card').length > 0, 'the people');
      const cards = document.querySelectorAll('.person-card');
      cards[i % cards.length].click();
      await until(() => $('.detail-modal .trace-item'), 'the detail with its traces');
      $('.detail-modal .close-btn').click();
      await until(() => !$('.detail-modal'), 'the detail to close');
    },
  };
  (async () => {
    const failures = [];
    for (let n = 0; n < actions.length; n++) {
      try {
        await run[actions[n]](start + n);
      } catch (error) {
        failures.push(actions[n] + ' #' + (start + n) + ': ' + String((error && error.message) || error));
      }
    }
    done(failures);
  })();`;

const key = freshKey();
const server = new SampleServer(serverBinary, key);
makeCatalogue();
await server.start();
const app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: key } });
const { driver } = app;
driver.requestTimeout = 280_000;
try {
  await driver.cmd('POST', '/timeouts', { script: 270_000 });
  // The app itself, below the WebDriver that launched it.
  const appPid = processTree(driver.child.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'kestrova-studio';
    } catch {
      return false;
    }
  });
  if (!appPid) throw new Error('the app process was not found');
  const people = catalogue.identities.map((p) => p.identity_uuid);

  const rows = [];
  const started = Date.now();
  const sample = (actions, round) => {
    const m = treeMemory(appPid);
    rows.push({ actions, round, ...m });
    const mib = (kib) => (kib / 1024).toFixed(1).padStart(9);
    console.log(
      `${String(actions).padStart(8)} ${String(round).padStart(6)} ${mib(m.rss)} ${mib(m.pss)} ` +
        `${((Date.now() - started) / 1000).toFixed(0).padStart(8)}  ` +
        Object.entries(m.byName)
          .filter(([, kib]) => kib > 10 * 1024)
          .map(([name, kib]) => `${name} ${(kib / 1024).toFixed(0)}`)
          .join(', '),
    );
  };
  console.log(
    `${'actions'.padStart(8)} ${'round'.padStart(6)} ${'RSS MiB'.padStart(9)} ${'PSS MiB'.padStart(9)} ${'s'.padStart(8)}  RSS MiB by process`,
  );
  sample(0, 0);
  const failures = [];
  let done = 0;
  for (let r = 1; r <= rounds; r++) {
    // Small batches per script call: a WebDriver request must answer
    // within minutes even on a busy machine.
    for (let at = 0; at < round.length; at += batch) {
      const actions = round.slice(at, at + batch);
      failures.push(...(await driver.execAsync(actionsScript, [actions, done, people])));
      done += actions.length;
      if (done % chunk === 0 || at + batch >= round.length) sample(done, r);
    }
  }

  const endOfFirst = rows.filter((row) => row.round === 1).at(-1);
  const last = rows.at(-1);
  const growth = (field) => (((last[field] - endOfFirst[field]) / endOfFirst[field]) * 100).toFixed(1);
  console.log(`actions: ${done} in ${rounds} rounds, failed: ${failures.length}`);
  for (const failure of failures.slice(0, 20)) console.log(`  failed: ${failure}`);
  if (rounds > 1) console.log(`growth after the first round: RSS ${growth('rss')}%, PSS ${growth('pss')}%`);
} finally {
  await app.stop();
  await server.stop();
}
