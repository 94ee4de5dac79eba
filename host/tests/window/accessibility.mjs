// What a screen reader meets in the real window, over AT-SPI. The app runs
// against the sample server in a private D-Bus session with its accessibility
// bus, and atspi_probe.py listens as a screen reader would. For each view in
// the table below Tab goes round the page (or the overlay on top): every stop
// must be heard with a name and a role that a screen reader speaks, and no
// field may be named by its placeholder alone. The window's tree is walked
// for radios in no named group. Then the view checks what it alone must say:
// a card's selection, a face's meaning, the hits' arrival, the theme group.
//
// usage: node accessibility.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
// Run it under Xvfb; it needs Debian's python3-pyatspi and at-spi2-core, and
// starts its own D-Bus session.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Keys } from '../../../testing/webdriver.mjs';
import { catalogue, openFresh, sampleServerJourneys, waitFor } from '../../../testing/window.mjs';

// A private session bus, so the accessibility bus and everything on it are
// this test's alone; the bus ends with the test.
if (!process.env.KESTROVA_A11Y_SESSION) {
  const run = spawnSync(
    'dbus-run-session',
    ['--', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    {
      stdio: 'inherit',
      env: { ...process.env, KESTROVA_A11Y_SESSION: '1' },
    },
  );
  if (run.error) console.log(`not ok - cannot start dbus-run-session: ${run.error.message}`);
  process.exit(run.status ?? 1);
}
// GTK leaves its accessibility bridge out when this is set.
delete process.env.NO_AT_BRIDGE;
// A profile of its own: the theme buttons are clicked, and the choice is kept.
process.env.XDG_CONFIG_HOME = mkdtempSync(join(tmpdir(), 'kestrova-a11y-'));
process.on('exit', () => rmSync(process.env.XDG_CONFIG_HOME, { recursive: true, force: true }));

const WINDOW_TITLE = 'Kestrova Studio';
// Debian's Python, which has pyatspi (a python3 earlier on PATH may not).
const PYTHON = '/usr/bin/python3';
const PROBE = join(dirname(fileURLToPath(import.meta.url)), 'atspi_probe.py');

// Roles a screen reader speaks when focus comes to them. Panels, sections,
// fillers and the like it passes over in silence.
const SPOKEN_ROLES = new Set([
  'push button',
  'toggle button',
  'link',
  'entry',
  'password text',
  'spin button',
  'check box',
  'radio button',
  'combo box',
  'list',
  'list item',
  'slider',
  'video',
  'menu item',
  'page tab',
  'table cell',
  'document web',
]);
const FIELD_ROLES = new Set(['entry', 'password text', 'spin button']);
const GROUP_ROLES = new Set(['panel', 'grouping']);
const SELECTION_STATES = ['checked', 'selected', 'pressed'];

// What WebKit exposes of its own and the page cannot reach, so no view is
// failed for it.
const WEBKIT_OWN = [
  {
    what: "the timeline slider of WebKit's media controls, inside the video's closed shadow tree: WebKit gives it no name",
    matches: (node) => node.role === 'slider' && !node.name && node.ancestors.some(([role]) => role === 'video'),
  },
  {
    what: "the scroll pane WebKit wraps the document in, in its own process: it takes the document's focusability and no name, and no GTK or WebKitGTK call reaches it",
    matches: (node) => node.role === 'scroll pane' && !node.name && !node.inDocument,
  },
];

let driver;
let p;
let probe;

// The probe, started before the app so that the app's first focus is seen.
function startProbe() {
  const child = spawn(PYTHON, [PROBE, WINDOW_TITLE], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let lastId = 0;
  let readyNow;
  const ready = new Promise((resolveReady, rejectReady) => {
    readyNow = resolveReady;
    child.once('exit', (code) => {
      const gone = new Error(`the AT-SPI probe exited with status ${code}`);
      rejectReady(gone);
      for (const call of waiting.values()) call.reject(gone);
      waiting.clear();
    });
  });
  ready.catch(() => {});
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.ready) return readyNow();
    const call = waiting.get(message.id);
    waiting.delete(message.id);
    if (message.ok) call?.resolve(message.value);
    else call?.reject(new Error(message.error));
  });
  const ask = (cmd, args = {}) =>
    new Promise((resolveAsk, rejectAsk) => {
      lastId += 1;
      waiting.set(lastId, { resolve: resolveAsk, reject: rejectAsk });
      child.stdin.write(`${JSON.stringify({ id: lastId, cmd, ...args })}\n`);
    });
  return { ready, ask, stop: () => child.stdin.end() };
}

const show = (node) => `[${node.role}] ${JSON.stringify(node.name)}`;

// Why a screen reader would not make sense of an object that takes focus, or
// null when it would.
function faultOf(node) {
  if (WEBKIT_OWN.some((own) => own.matches(node))) return null;
  if (!node.name.trim()) return 'has no name';
  if (!SPOKEN_ROLES.has(node.role)) return 'has a role a screen reader passes over';
  if (FIELD_ROLES.has(node.role) && node.name === node.attributes['placeholder-text']) {
    return 'is named by its placeholder alone';
  }
  return null;
}

// The tree as the probe gives it, each object with its ancestors' roles and
// names, and whether it lies inside the page's document.
function withAncestors(tree) {
  return tree.map((node, index) => {
    const ancestors = [];
    for (let at = node.parent; at !== -1; at = tree[at].parent) ancestors.push([tree[at].role, tree[at].name]);
    return { ...node, index, ancestors, inDocument: ancestors.some(([role]) => role === 'document web') };
  });
}

// Radios of the page that sit in no named group: a screen reader names the
// group as focus enters it, or says nothing of what the choice is about.
function radioFaults(tree) {
  return tree
    .filter((node) => node.inDocument && node.role === 'radio button')
    .filter((node) => !node.ancestors.some(([role, name]) => GROUP_ROLES.has(role) && name.trim()))
    .map((node) => `${show(node)} is a radio in no named group`);
}

// One press of Tab (or Shift+Tab) and what the screen reader heard of it;
// null when no focus event came.
async function tab(modifiers = []) {
  const { focus } = await probe.ask('mark');
  await driver.pressKey(Keys.Tab, modifiers);
  return probe.ask('focus', { after: focus }).catch(() => null);
}

const activeElement = () =>
  driver.exec(`const a = document.activeElement;
    return a ? a.tagName.toLowerCase() + [...a.classList].map((c) => '.' + c).join('') : 'nothing';`);

// Presses Tab until focus comes back to where it began (the page's first
// stop, or the overlay's focused control), and says what was wrong at each
// stop.
async function tabRound({ fromTop }) {
  if (fromTop) await driver.exec('document.activeElement?.blur()');
  let start = fromTop ? null : await driver.active();
  const faults = [];
  for (let press = 1; press <= 80; press += 1) {
    const heard = await tab();
    const at = await driver.active();
    if (at === start) return faults;
    start ??= at;
    const where = `Tab ${press}, on ${await activeElement()}`;
    if (!heard) faults.push(`${where}: nothing heard`);
    else if (faultOf(heard)) faults.push(`${where}: ${show(heard)} ${faultOf(heard)}`);
  }
  throw new Error('Tab did not come round in 80 presses');
}

async function tabUntilHeard(test, what) {
  for (let press = 0; press < 60; press += 1) {
    const heard = await tab();
    if (heard && test(heard)) return heard;
  }
  throw new Error(`Tab never reached ${what}`);
}

// Waits for live regions to say what `test` accepts after the mark; the
// texts they said, when they never did.
async function liveSaid(mark, test) {
  let said = [];
  const heard = await waitFor(
    async () => {
      said = await probe.ask('live', { after: mark.live });
      return said.some(({ text }) => test(text));
    },
    { timeout: 4000, what: 'a live region' },
  ).catch(() => false);
  return heard ? null : said.map(({ text }) => text);
}

async function search(query) {
  const input = await driver.find('.search-bar input');
  await driver.click(input);
  await driver.clear(input);
  await driver.sendKeys(input, `${query}${Keys.Enter}`);
}

// The views, how each is reached, where Tab goes round, and what each must
// say beyond names and roles. `round` is 'page' or 'overlay'. The first row
// is the window around the page, which the page cannot mend: where focus
// lands at start-up, and what stands between the window and the document.
const VIEWS = [
  {
    view: 'host window (the GTK shell, not the page): focus at start-up and the frame around the document',
    walk: false,
    async check(tree) {
      const faults = [];
      const first = await probe.ask('first_focus', { timeout: 10 });
      if (!first.name.trim()) faults.push(`focus at start-up lands on ${show(first)}, which has no name`);
      for (const node of tree) {
        if (node.inDocument || node.role === 'document web' || !node.states.includes('focusable')) continue;
        if (WEBKIT_OWN.some((own) => own.matches(node))) continue;
        if (!node.name.trim()) faults.push(`${show(node)} around the document takes focus and has no name`);
      }
      return faults;
    },
  },
  {
    view: 'Library, with sort and filter open',
    async reach() {
      await openFresh(driver, '/library', '#kv-files-page');
      await p.rendered('.mp-file-card', 'the cards');
      await driver.click(await driver.find('.mp-filter-btn'));
      await p.rendered('.mp-filter-pop.show', 'the sort and filter popover');
    },
    round: 'page',
    async check(tree) {
      const faults = [];
      for (const { file_name: name } of catalogue.files) {
        const card = tree.find((n) => n.states.includes('focusable') && n.name.startsWith(name));
        const selectable = card && (card.states.includes('checkable') || card.states.includes('selectable'));
        if (!selectable) faults.push(`the card of ${name} offers no selection a screen reader can tell`);
      }
      // Space on the card Tab comes to selects it, and the screen reader is
      // told; a video's Play button follows.
      await driver.pressKey(Keys.Escape);
      const fileOf = (node) => catalogue.files.find((f) => node.name.startsWith(f.file_name));
      const card = await tabUntilHeard((node) => fileOf(node), 'a card');
      const file = fileOf(card);
      const mark = await probe.ask('mark');
      await driver.pressKey(Keys.Space);
      const exposed = await waitFor(
        async () => {
          const { states } = await probe.ask('current');
          return SELECTION_STATES.some((state) => states.includes(state));
        },
        { timeout: 3000 },
      ).catch(() => false);
      const told = (await probe.ask('states', { after: mark.states })).some((c) => c.on && c.name === card.name);
      if (!exposed) faults.push(`Space on ${show(card)} left it with no checked, selected or pressed state`);
      if (!told) faults.push(`Space on ${show(card)} sent no change of state`);
      const next = await tab();
      if (file.file_name.endsWith('.mp4') && (next?.role !== 'push button' || next.name !== `Play ${file.file_name}`)) {
        faults.push(
          `Tab after the card of ${file.file_name} heard ${next ? show(next) : 'nothing'}, not its Play button`,
        );
      }
      return faults;
    },
  },
  {
    view: "People, with a person's detail",
    async reach() {
      await openFresh(driver, '/people', '.people-view');
      await p.rendered('.person-card', 'the people');
      await driver.click(await driver.findByText('.person-card', catalogue.identities[0].name));
      await p.rendered('.trace-item', 'the traces');
      await waitFor(() => driver.exec('return !!document.activeElement?.closest(".detail-modal")'), {
        what: 'focus in the detail',
      });
    },
    round: 'overlay',
    async check(tree) {
      const shown = await p.count('.face-thumb');
      const list = tree.find((n) => n.role === 'list' && n.name === 'Faces');
      if (!list) return ['no list named Faces'];
      const items = tree.filter((n) => n.parent === list.index);
      const says = (item) =>
        [item, ...tree.filter((n) => isInside(tree, n, item))].some((n) => /^Face, \d+% confidence$/.test(n.name));
      const faults = items.filter((item) => !says(item)).map((item) => `a face ${show(item)} does not say what it is`);
      if (items.length !== shown) faults.push(`the Faces list holds ${items.length} items for ${shown} faces`);
      return faults;
    },
  },
  {
    view: 'Search, with hits',
    async reach() {
      await openFresh(driver, '/search', '.search-view');
      this.mark = await probe.ask('mark');
      await search('gulls');
      await p.rendered('.result-card', 'the hits');
    },
    round: 'page',
    async check(tree) {
      const faults = [];
      const count = await p.count('.result-card');
      const said = await liveSaid(this.mark, (text) => text === `${count} results`);
      if (said) faults.push(`the ${count} hits arrived unannounced (live regions said ${JSON.stringify(said)})`);
      for (const summary of await p.texts('.result-card .summary')) {
        const hit = tree.find((n) => n.role === 'push button' && n.name.includes(summary));
        if (!hit?.name.startsWith(summary)) faults.push(`the hit "${summary}" is named ${hit ? show(hit) : 'nowhere'}`);
      }
      return faults;
    },
  },
  {
    view: 'Search, with no hits',
    async reach() {
      await openFresh(driver, '/search', '.search-view');
      this.mark = await probe.ask('mark');
      await search('xylophone');
      await p.rendered('.no-results', 'the empty result');
    },
    async check() {
      const said = await liveSaid(this.mark, (text) => text === 'No results found');
      return said ? [`an empty result went unannounced (live regions said ${JSON.stringify(said)})`] : [];
    },
  },
  {
    view: 'Search, with the player',
    async reach() {
      await openFresh(driver, '/search', '.search-view');
      await search('gulls');
      await p.rendered('.result-card', 'the hits');
      await driver.click(await driver.find('.result-card'));
      await p.rendered('.video-player-modal', 'the player');
      await waitFor(() => driver.exec('return !!document.activeElement?.closest(".video-player-modal")'), {
        what: 'focus in the player',
      });
    },
    round: 'overlay',
    async check(tree) {
      const title = await p.text('.video-player-modal h3');
      const shown = tree.find((n) => n.role === 'video');
      return shown?.name === title ? [] : [`the video is named ${shown ? show(shown) : 'nowhere'}, not "${title}"`];
    },
  },
  {
    view: 'the connection status at the foot of the sidebar',
    walk: false,
    async reach() {
      await openFresh(driver, '/library', '#kv-files-page');
      await waitFor(
        () => driver.exec('return document.querySelector(".gs-connection")?.dataset.link === "connected"'),
        { what: 'the status to say it is connected' },
      );
    },
    // It opens Preferences, and is heard as what it is: a button.
    async check(tree) {
      const status = await p.text('.gs-connection');
      const node = tree.find((n) => n.inDocument && n.name === status);
      return node?.role === 'push button'
        ? []
        : [`the status "${status}" is heard as ${node ? show(node) : 'nothing'}`];
    },
  },
  {
    view: 'the theme buttons in the sidebar',
    walk: false,
    async reach() {
      await openFresh(driver, '/search', '.search-view');
    },
    // One group named "Theme" of three named radios, exactly the chosen one
    // checked; a click moves the check, and the screen reader is told.
    async check(tree) {
      const faults = [];
      const group = tree.find((n) => n.inDocument && GROUP_ROLES.has(n.role) && n.name === 'Theme');
      if (!group) return ['no group named Theme'];
      const radios = tree.filter((n) => n.role === 'radio button' && isInside(tree, n, group));
      const names = radios.map((n) => n.name);
      if (names.join('|') !== 'Light|Dark|Follow the desktop') faults.push(`the theme radios are ${names}`);
      const chosen = await driver.exec(
        'return document.querySelector(".gs-theme-btn[aria-checked=true]").getAttribute("aria-label")',
      );
      const checked = radios.filter((n) => n.states.includes('checked')).map((n) => n.name);
      if (checked.join() !== chosen) faults.push(`checked: ${checked}, the page chose ${chosen}`);
      // Another choice, then the one there was, so the profile keeps its own.
      const other = chosen === 'Dark' ? 'light' : 'dark';
      const back = { Light: 'light', Dark: 'dark', 'Follow the desktop': 'system' }[chosen];
      const mark = await probe.ask('mark');
      await driver.click(await driver.find(`.gs-theme-btn[data-theme-choice="${other}"]`));
      const heard = await waitFor(
        async () => (await probe.ask('states', { after: mark.states })).find((c) => c.on && c.state === 'checked'),
        { timeout: 4000, what: 'a radio checked' },
      ).catch(() => null);
      if (heard?.name !== (other === 'dark' ? 'Dark' : 'Light'))
        faults.push(`a click on ${other} was heard as ${JSON.stringify(heard)}`);
      await driver.click(await driver.find(`.gs-theme-btn[data-theme-choice="${back}"]`));
      return faults;
    },
  },
  {
    view: 'Preferences',
    async reach() {
      await openFresh(driver, '/search', '.search-view');
      await driver.click(await driver.find('.gs-connection'));
      await p.rendered('.kv-prefs-modal', 'Preferences');
      await waitFor(() => driver.exec('return !!document.activeElement?.closest(".kv-prefs-modal")'), {
        what: 'focus in Preferences',
      });
    },
    round: 'overlay',
  },
];

function isInside(tree, node, container) {
  for (let at = node.parent; at !== -1; at = tree[at].parent) if (at === container.index) return true;
  return false;
}

describe('what a screen reader meets in the real window', () => {
  before(async () => {
    probe = startProbe();
    await probe.ready;
  });
  after(() => probe?.stop());

  const { journey } = sampleServerJourneys({
    seconds: 240,
    started: (session) => ({ driver, page: p } = session),
  });

  for (const row of VIEWS) {
    journey(row.view, async () => {
      await row.reach?.();
      const tree = withAncestors(await probe.ask('tree', { timeout: 10 }));
      const faults = row.walk === false ? [] : radioFaults(tree);
      if (row.round) faults.push(...(await tabRound({ fromTop: row.round === 'page' })));
      faults.push(...((await row.check?.(tree)) ?? []));
      assert.deepEqual(faults, [], `${row.view}:\n  ${faults.join('\n  ')}`);
    });
  }
});
