// The page's figures in the real window (run under a display, e.g. xvfb-run):
// the built app under WebKitWebDriver against a loopback server with 500
// files, 1000 people and a thumbnail for every media file; a variant with
// BENCH_SIZE=5000 talks to a server that answers 5000 files and 5000 people
// whatever the page asks for.
//
// Every figure runs from the input event (or, for the Library's first render,
// from the first reply of get_files: its answer, or the first bytes of its
// list as it streams) to the second animation frame after it: the
// frame that shows the change has then been drawn. Opening a view counts
// until the window is filled with cards (the last card in the page reaches
// the window's bottom edge, or every card is in the page). Rounds alternate the
// interactions in one window; with more than one variant, the variants take
// turns, one app per turn, so a busy moment of the machine hits them alike.
// Prints medians with the spread; never fails on a figure.
//
// usage: node page_window.mjs <kestrova-studio> [name[@binary]:VAR=value,... ...]
//   BENCH_SIZE=n in a variant picks the server (not passed to the app), and
//   BENCH_PAGED=1 makes it answer no more files than the page size asked for;
//   BENCH_MEMORY=1 (for every variant, or in one variant's list) adds, to
//   the variants with a size, the web process's RSS
//   before and after scrolling through the whole Library once per turn (a
//   screen at a time, or in 100 jumps across a longer one). BENCH_ROUNDS   rounds per variant (default 15), BENCH_TURNS   app launches
//   per variant over which they are spread (default 3), BENCH_THUMBS=fail
//   answers every thumbnail with 404.
import { resolve } from 'node:path';
import { cpus, loadavg } from 'node:os';
import { key, startCatalogueServer } from '../../testing/catalogue-server.mjs';
import { treeMemory } from './memory.mjs';
import { origin, startApp, waitFor } from '../../testing/window.mjs';

const app = resolve(process.argv[2] ?? 'build/default/bin/kestrova-studio');
// A variant is name[@binary]:VAR=value,VAR=value: the app (or another build
// of it) with extra environment.
const variants = (process.argv.length > 3 ? process.argv.slice(3) : ['app:']).map((arg) => {
  const colon = arg.indexOf(':');
  const [name, binary] = arg.slice(0, colon).split('@');
  const env = {};
  for (const pair of arg
    .slice(colon + 1)
    .split(',')
    .filter(Boolean)) {
    const eq = pair.indexOf('=');
    env[pair.slice(0, eq)] = pair.slice(eq + 1);
  }
  return { name, binary: binary ? resolve(binary) : app, env };
});
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 15;
const TURNS = Math.min(Number(process.env.BENCH_TURNS) || 3, ROUNDS);
const failThumbs = process.env.BENCH_THUMBS === 'fail';
const step = (text) => process.stderr.write(`page bench: ${text}\n`);

// The people stay at most this many whatever the size: the figures at a
// million files are about the Library.
const PEOPLE_MOST = 50000;
// One server per size and paging the variants ask for.
const servers = new Map();
for (const variant of variants) {
  variant.size = Number(variant.env.BENCH_SIZE) || null;
  const paged = variant.env.BENCH_PAGED === '1';
  variant.server = `${variant.size}${paged ? ', paged' : ''}`;
  variant.memory = variant.env.BENCH_MEMORY === '1' || process.env.BENCH_MEMORY === '1';
  delete variant.env.BENCH_SIZE;
  delete variant.env.BENCH_PAGED;
  delete variant.env.BENCH_MEMORY;
  if (!servers.has(variant.server))
    servers.set(
      variant.server,
      await startCatalogueServer({
        failThumbs,
        size: variant.size,
        paged,
        people: Math.min(variant.size ?? 1000, PEOPLE_MOST),
      }),
    );
}

// --- in the page ------------------------------------------------------------
// A probe armed before each action: it stamps the first event of the given
// type (or the last command reply, for a first render), optionally waits for
// a number of elements, and resolves at the second animation frame after
// that. A MutationObserver notes when the page's own update ended.
const PROBE = `
const bench = (window.__bench = {});
// Replies: a command's, or the first bytes of a list streamed from the page's
// own scheme; the last reply is the latest of them or a stream's end.
const replies = [];
let lastReply = 0;
const replied = () => { lastReply = performance.now(); replies.push(lastReply); };
document.addEventListener('kestrova:reply', replied, true);
const pageFetch = window.fetch.bind(window);
window.fetch = async (address, options) => {
  const response = await pageFetch(address, options);
  if (!String(address).startsWith('/_call/') || !response.body) return response;
  let first = true;
  const body = response.body.pipeThrough(new TransformStream({
    transform(chunk, out) {
      if (first) replied();
      first = false;
      out.enqueue(chunk);
    },
    flush() { lastReply = performance.now(); },
  }));
  return new Response(body, { status: response.status, headers: response.headers });
};
bench.arm = (type, selector, count) => {
  bench.result = new Promise((done) => {
    let start = 0;
    let patched = 0;
    const content = document.querySelector('.kv-content');
    // Filled: every card is in the page, or the last one reaches the bottom.
    const enough = () => {
      if (!selector) return true;
      const cards = document.querySelectorAll(selector);
      if (cards.length === 0) return false;
      return cards.length >= count || cards[cards.length - 1].getBoundingClientRect().top >= innerHeight;
    };
    const frames = () => {
      const end = async () => {
        watch.disconnect();
        // A first render counts from the first reply after the click.
        const from = type === 'reply' ? (replies.find((at) => at >= start) ?? lastReply) : start;
        const shown = (await firstScreen) ?? second;
        done({ total: second - from, work: Math.max(patched, from) - from, first: first - from, click: second - start, firstScreen: shown - from });
      };
      let first = 0;
      let second = 0;
      requestAnimationFrame(() => {
        first = performance.now();
        requestAnimationFrame(() => {
          second = performance.now();
          end();
        });
      });
    };
    // A list drawn in steps shows its first screen before the whole list is
    // in the page: the second frame after the first cards arrive is when
    // what is in view is on screen.
    let firstScreen = null;
    const watch = new MutationObserver(() => {
      patched = performance.now();
      if (selector && firstScreen === null && document.querySelector(selector)) {
        firstScreen = new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(() => shown(performance.now()))));
      }
      if (selector && start && enough()) {
        selector = null;
        frames();
      }
    });
    const onEvent = () => {
      start = performance.now();
      window.removeEventListener(type === 'reply' ? 'click' : type, onEvent, true);
      watch.observe(content, { childList: true, subtree: true, attributes: true, characterData: true });
      if (!selector) frames();
    };
    window.addEventListener(type === 'reply' ? 'click' : type, onEvent, true);
  });
};
// Frame times from a loop of animation frames, to see when the window is
// quiet again: the end of the last frame that took more than 30 ms, counted
// from the last reply.
bench.watchFrames = () => {
  const times = [];
  bench.frames = times;
  const tick = () => {
    times.push(performance.now());
    if (bench.frames === times) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};
// When the Library's count stops saying that the rest is loading, from the
// click that opened it, and the longest gap between two animation frames
// meanwhile: a task on the main thread that long held the window up.
bench.watchWhole = () => {
  bench.whole = null;
  let clicked = 0;
  window.addEventListener('click', () => { clicked = performance.now(); }, { capture: true, once: true });
  const check = () => {
    const status = document.querySelector('.mp-status');
    const text = status ? status.textContent.trim() : '';
    if (clicked && text && !/loading|Loading/.test(text)) {
      const times = (bench.frames || []).filter((t) => t >= clicked);
      let gap = 0;
      for (let i = 1; i < times.length; i += 1) gap = Math.max(gap, times[i] - times[i - 1]);
      bench.whole = { total: performance.now() - clicked, gap, status: text };
      return;
    }
    setTimeout(check, 20);
  };
  check();
};
bench.quiet = (settleMs, slowMs, force) => {
  const times = bench.frames;
  const now = performance.now();
  let lastSlow = 0;
  for (let i = 1; i < times.length; i += 1) if (times[i] - times[i - 1] > slowMs) lastSlow = times[i];
  const settled = lastReply > 0 && now - Math.max(lastSlow, lastReply) >= settleMs;
  if (!settled && !force) return null;
  bench.frames = null;
  const after = times.filter((t) => t > lastReply);
  let slowFrames = 0;
  for (let i = 1; i < after.length; i += 1) if (after[i] - after[i - 1] > slowMs) slowFrames += 1;
  return { quiet: Math.max(lastSlow, lastReply) - lastReply, slowFrames };
};
`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.round((values.length - 1) * q)];

async function measureTurn(variant, rounds, out) {
  const server = servers.get(variant.server);
  const files = variant.size ?? 500;
  const people = variant.size ? Math.min(variant.size, PEOPLE_MOST) : 1000;
  const { driver, stop } = await startApp(variant.binary, {
    env: { ...variant.env, KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: key },
  });
  try {
    // A busy machine can hold a frame back for seconds.
    driver.requestTimeout = 130_000;
    await driver.cmd('POST', '/timeouts', { script: 120_000 });
    const exec = (script, args) => driver.exec(script, args);
    const result = () => driver.execAsync('window.__bench.result.then(arguments[arguments.length - 1]);');
    const settle = () =>
      driver.execAsync(
        'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));',
      );
    const link = (to) => driver.find(`a.gs-nav-item[href="${to}"]`);
    await driver.go(`${origin}/search`);
    await waitFor(() => exec('return !!document.querySelector(".search-view")'), { what: 'the Search view' });
    await exec(PROBE);
    // The first frame of a fresh window can take a while; none is timed.
    await driver.execAsync('requestAnimationFrame(arguments[arguments.length - 1])');
    const record = (name, value) => (out[name] ??= []).push(value);

    for (let round = 0; round < rounds; round += 1) {
      // Opening the Library: first render after the reply, quiet time and the
      // thumbnails it asks for before any scroll.
      await exec(
        'window.__bench.arm("reply", ".mp-file-card", arguments[0]); window.__bench.watchFrames(); window.__bench.watchWhole();',
        [files],
      );
      server.counts.thumbnails = 0;
      await driver.click(await link('/library'));
      const opened = await result();
      record('library reply -> window filled', opened.total);
      record('library first render, page work', opened.work);
      record('library click -> window filled', opened.click);
      // The first opening in a window draws its cards for the first time.
      const later = '  of which a later opening';
      out[later] ??= [];
      record(round === 0 ? '  of which the first opening of a launch' : later, opened.click);
      const whole = await waitFor(() => exec('return window.__bench.whole'), { timeout: 120_000, interval: 100 });
      record('library click -> whole list in place', whole.total);
      record('longest frame gap until then', whole.gap);
      if (round === 0) step(`${variant.name}: the Library says "${whole.status}"`);
      // A window that is not quiet within 15 s counts as quiet at its last
      // slow frame so far.
      const quiet = await waitFor(() => exec('return window.__bench.quiet(1500, 30, false)'), {
        timeout: 15000,
        interval: 250,
      }).catch(() => exec('return window.__bench.quiet(1500, 30, true)'));
      record('quiet after the Library opens', quiet.quiet);
      record('slow frames after the Library opens', quiet.slowFrames);
      record('thumbnails asked for by an opening', server.counts.thumbnails);
      if (round === 0) record('thumbnails asked for by the first opening', server.counts.thumbnails);
      record(
        'library cards in the page once quiet',
        await exec('return document.querySelectorAll(".mp-file-card").length'),
      );

      const search = await driver.find('.mp-search');
      await driver.click(search);
      await settle();
      // The sort popover closes on a click elsewhere, so each sort opens it.
      const popover = async (open) => {
        if ((await exec('return !!document.querySelector(".mp-filter-pop.show")')) === open) return;
        await driver.click(await driver.find('.mp-filter-btn'));
        await settle();
      };
      const radio = (name, value) => driver.find(`input[name="${name}"][value="${value}"]`);
      const check = async (index) => (await driver.findAll('.mp-check-row input'))[index];
      const bound = async () => (await driver.findAll('.mp-filter-number'))[0];
      const firstCard = () => exec('document.querySelector(".mp-card-select").focus()');
      const actions = [
        ['keystroke "a" in the name filter', 'keydown', () => driver.pressKey('a')],
        ['backspace in the name filter', 'keydown', () => driver.pressKey('\uE003')],
        ['radio "All Videos"', 'click', async () => driver.click(await radio('mp-display-filter', 'video'))],
        ['radio "All"', 'click', async () => driver.click(await radio('mp-display-filter', 'all'))],
        ['sort -> name A to Z', 'click', async () => driver.click(await radio('mp-sort', 'name_asc'))],
        ['sort -> newest first', 'click', async () => driver.click(await radio('mp-sort', 'time_desc'))],
        ['popover: "videos only" on', 'click', async () => driver.click(await check(2))],
        ['popover: "videos only" off', 'click', async () => driver.click(await check(2))],
        ['popover: least size "5" MB', 'keydown', () => driver.pressKey('5')],
        ['popover: least size emptied', 'keydown', () => driver.pressKey('\uE003')],
        ['Ctrl+A over the shown files', 'keydown', () => driver.pressKey('a', ['\uE009'])],
      ];
      for (const [name, type, act] of actions) {
        if (name.startsWith('popover: least')) {
          await popover(true);
          await driver.click(await bound());
        } else if (name.startsWith('Ctrl+A')) {
          await popover(false);
          await firstCard();
        } else if (type === 'keydown') await driver.click(search);
        if (name.startsWith('sort') || name.startsWith('popover: "')) await popover(true);
        await exec('window.__bench.arm(arguments[0])', [type]);
        await act();
        const timed = await result();
        record(name, timed.total);
        record(`${name}, page work`, timed.work);
        await settle();
      }
      // Ctrl+A again would change nothing: Escape leaves no selection behind.
      await driver.pressKey('\uE00C');
      await settle();
      server.counts.thumbnails = 0;

      await exec('window.__bench.arm("click", ".person-card", arguments[0])', [people]);
      await driver.click(await link('/people'));
      const opened2 = await result();
      record('people click -> window filled', opened2.total);
      record('people click, page work', opened2.work);
      await settle();
      record('people cards in the page', await exec('return document.querySelectorAll(".person-card").length'));
    }
    if (variant.memory && variant.size) {
      // The web process's RSS before and after a scroll through the whole
      // Library, a screen at a time, letting each screen's thumbnails come.
      await driver.click(await link('/library'));
      await waitFor(() => exec('return document.querySelectorAll(".mp-file-card").length > 0'), { what: 'cards' });
      await settle();
      // A command name is cut at 15 characters: WebKitWebProces.
      const webRss = () =>
        Object.entries(treeMemory(driver.child.pid).byName)
          .filter(([name]) => name.startsWith('WebKitWebProc'))
          .reduce((sum, [, rss]) => sum + rss, 0);
      const before = webRss();
      const height = await exec('return document.documentElement.scrollHeight');
      // A screen at a time up to 100 screens; a larger library in 100 jumps
      // across it, each letting its screen's thumbnails come.
      for (let y = 0; y < height; y += Math.max(1600, Math.ceil(height / 100))) {
        await exec('window.scrollTo(0, arguments[0])', [y]);
        await settle();
      }
      await new Promise((done) => setTimeout(done, 1000));
      record('web process RSS before the scroll (MiB)', before / 1024);
      record('web process RSS after scrolling through (MiB)', webRss() / 1024);
    }
  } finally {
    await stop();
  }
}

const results = Object.fromEntries(variants.map((v) => [v.name, {}]));
try {
  for (let turn = 0; turn < TURNS; turn += 1) {
    const rounds = Math.floor(ROUNDS / TURNS) + (turn < ROUNDS % TURNS ? 1 : 0);
    for (const variant of variants) {
      step(`${variant.name}: turn ${turn + 1} of ${TURNS}, ${rounds} rounds`);
      // A turn that fails (an app that would not start on a busy machine)
      // costs its rounds, not the run.
      await measureTurn(variant, rounds, results[variant.name]).catch((error) => step(`turn failed: ${error.message}`));
    }
  }
} finally {
  for (const server of servers.values()) server.close();
}

console.log(
  `Machine: ${cpus().length} cores, load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')}; ${ROUNDS} rounds per variant over ${TURNS} launches; thumbnails ${failThumbs ? 'fail (404)' : 'load'}`,
);
console.log('Real window, event -> second animation frame, median [25th-75th percentile] in ms:');
const names = [...new Set(variants.flatMap((v) => Object.keys(results[v.name])))];
const width = Math.max(...names.map((n) => n.length)) + 2;
console.log(`${''.padEnd(width)}${variants.map((v) => v.name.padStart(22)).join('')}`);
for (const name of names) {
  const cells = variants.map((v) => {
    const values = results[v.name][name] ?? [];
    if (!values.length) return '-'.padStart(22);
    if (values.length === 1) return String(Math.round(values[0])).padStart(22);
    const cell = `${Math.round(median(values))} [${Math.round(quantile(values, 0.25))}-${Math.round(quantile(values, 0.75))}]`;
    return cell.padStart(22);
  });
  console.log(`${name.padEnd(width)}${cells.join('')}`);
}
