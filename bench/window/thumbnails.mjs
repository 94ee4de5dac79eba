// Thumbnails after a jump in the real window (run under a display, e.g.
// xvfb-run): the built app under WebKitWebDriver against the sample server's
// synthetic library of BENCH_SIZE files (default 1,000,000), seen through a
// front of this process's that holds every thumbnail BENCH_DELAY ms
// (default 40) before it asks the server, as a server that renders its
// thumbnails would, and counts the thumbnail requests: begun, answered, and
// dropped by the web view before their answer. Once the whole list is in,
// each launch makes jumps of two kinds, taking turns:
//  - End: from the first card, to the last of a million;
//  - a drag of the scroll bar's thumb from the top, in twelve steps, to
//    somewhere new down the grid;
//  - away and back: half-way down the grid, and back to the top as soon as
//    the first thumbnail there is asked for, while the others are out;
// and gives, for each, the time from the jump (the key press, the drag's last
// scroll) until every thumbnail in view is painted (loaded, decoded, and two
// frames drawn), beside the server's time for one thumbnail through the
// same front; and the thumbnails asked for meanwhile of cards that had left
// the page by then, with how many of those the web view dropped before
// their answer.
// Launches alternate between the builds given. Prints medians with the
// spread; never fails on a figure.
//
// usage: node thumbnails.mjs name@kestrova-studio [name@kestrova-studio ...]
//   BENCH_SIZE, BENCH_DELAY, BENCH_TURNS (launches each, default 3),
//   BENCH_JUMPS (jumps of each kind a launch, default 4)
import { createServer, request as httpRequest, Agent } from 'node:http';
import { once } from 'node:events';
import {
  defaultApp,
  freshKey,
  origin,
  SampleServer,
  sampleServerNextTo,
  startApp,
  waitFor,
} from '../../testing/window.mjs';
import { buildsFrom, figureTable, median } from './builds.mjs';

const builds = buildsFrom(process.argv.slice(2));
const size = Number(process.env.BENCH_SIZE) || 1_000_000;
const delay = Number(process.env.BENCH_DELAY ?? 40);
const turns = Number(process.env.BENCH_TURNS) || 3;
const jumps = Number(process.env.BENCH_JUMPS) || 4;
const step = (text) => process.stderr.write(`thumbnails bench: ${text}\n`);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const server = await new SampleServer(sampleServerNextTo(defaultApp), freshKey(), null, [
  '--synthetic',
  String(size),
]).start();

// The front: everything passes through as it is; a thumbnail waits first.
// Each thumbnail request is logged by its file's id, with whether it was
// answered or closed by the client before its answer.
const log = [];
let lastAsked = 0;
// Every thumbnail asked for has its answer (or was dropped), and none was
// asked for since `ms`.
const quiet = (ms) =>
  waitFor(() => Date.now() - lastAsked > ms && log.every((entry) => entry.answered || entry.dropped), {
    timeout: 30_000,
    interval: 20,
    what: 'the thumbnails to settle',
  });
const upstream = new Agent({ keepAlive: true, maxSockets: 64 });
const front = createServer((request, response) => {
  const thumbnail = /^\/api\/v1\/file\/([^/]+)\/thumbnail/.exec(request.url);
  const entry = thumbnail ? { uuid: decodeURIComponent(thumbnail[1]), answered: false, dropped: false } : null;
  if (entry) {
    log.push(entry);
    lastAsked = Date.now();
    response.on('close', () => {
      entry.answered = response.writableFinished;
      entry.dropped = !response.writableFinished;
    });
  }
  const pass = () => {
    if (response.destroyed) return;
    const out = httpRequest(
      `${server.url}${request.url}`,
      { method: request.method, headers: request.headers, agent: upstream },
      (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      },
    );
    out.on('error', () => response.destroy());
    request.pipe(out);
  };
  if (entry && delay > 0) setTimeout(pass, delay);
  else pass();
});
front.listen(0, '127.0.0.1');
await once(front, 'listening');
const frontUrl = `http://127.0.0.1:${front.address().port}`;

// The server's time for one thumbnail, through the front, one at a time.
async function oneThumbnail() {
  const times = [];
  for (let i = 0; i < 9; i += 1) {
    const started = performance.now();
    const answer = await fetch(
      `${frontUrl}/api/v1/file/00000000-0000-4000-8000-${String(i).padStart(12, '0')}/thumbnail?api_key=${server.key}&frame=30`,
    );
    await answer.arrayBuffer();
    times.push(performance.now() - started);
  }
  return median(times);
}

// In the page: from `start` until every thumbnail of a card in view is
// loaded and decoded, then two frames; answers the time, the ids of the
// cards in the page then, and of those in view.
// `start` is the script's expression for the jump's time, read at the end.
const painted = (start = 'window.__jumpStart') => `
const done = arguments[arguments.length - 1];
const started = performance.now();
const start = () => ${start} || started;
const idOf = (img) => /\\/file\\/([^/]+)\\/thumbnail/.exec(img.dataset.benchSrc ?? img.getAttribute('src') ?? '')?.[1];
const inView = (el) => { const r = el.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight && r.width > 0; };
const check = () => {
  const cards = [...document.querySelectorAll('.mp-file-card')].filter(inView);
  const imgs = cards.map((card) => card.querySelector('img.lt-thumb')).filter(Boolean);
  // A picture that failed counts as settled, and is counted.
  const ready = cards.length > 0 && imgs.every((img) => img.getAttribute('src') && img.complete);
  if (!ready && performance.now() - started < 10000) return requestAnimationFrame(check);
  Promise.all(imgs.map((img) => img.decode().catch(() => {}))).then(() =>
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const shown = [...document.querySelectorAll('img.lt-thumb')];
      done({
        ms: performance.now() - start(),
        ready,
        failed: imgs.filter((img) => img.naturalWidth === 0).length,
        inPage: shown.map((img) => decodeURIComponent(idOf(img) ?? '')),
        inView: imgs.map((img) => decodeURIComponent(idOf(img) ?? '')),
      });
    })),
  );
};
requestAnimationFrame(() => requestAnimationFrame(check));`;

const { record, print } = figureTable(builds);

async function turn(build) {
  const { driver, stop } = await startApp(build.binary, {
    env: { KESTROVA_SERVER_URL: frontUrl, KESTROVA_API_KEY: server.key },
  });
  try {
    driver.requestTimeout = 130_000;
    const exec = (script, args) => driver.exec(script, args);
    await driver.go(`${origin}/library`);
    await waitFor(
      async () =>
        /^[^.]*\d[\d,]* files$/.test(
          await exec('return document.querySelector(".mp-status")?.textContent.trim() ?? ""'),
        ),
      { timeout: 120_000, interval: 200, what: 'the whole list' },
    );
    const height = () => exec('return document.documentElement.scrollHeight - innerHeight');
    // Quiet: the first screen's thumbnails are in.
    await sleep(1500);
    // Each jump's figures, from the requests begun after it started.
    const measure = async (kind, jump, start) => {
      await exec('window.scrollTo(0, 0)');
      await driver.execAsync(painted('0'));
      await quiet(300);
      const from = log.length;
      await jump();
      const shown = await driver.execAsync(painted(start));
      await quiet(300);
      const asked = log.slice(from);
      const inPage = new Set(shown.inPage);
      const left = asked.filter((entry) => !inPage.has(entry.uuid));
      record(build.name, `${kind}: until every thumbnail in view is painted (ms)`, shown.ms);
      if (shown.failed > 0) step(`${build.name}: ${kind}: ${shown.failed} thumbnails in view failed`);
      if (!shown.ready) step(`${build.name}: ${kind}: not every thumbnail in view came within 10 s`);
      record(build.name, `${kind}: thumbnails asked for`, asked.length);
      record(build.name, `${kind}: of cards that left the page`, left.length);
      record(build.name, `${kind}: of those, dropped before the answer`, left.filter((entry) => entry.dropped).length);
    };
    for (let j = 0; j < jumps; j += 1) {
      await measure('End', async () => {
        await exec('document.querySelector(".mp-file-card .mp-card-select").focus()');
        await exec(
          'window.__jumpStart = 0; document.addEventListener("keydown", (e) => { if (e.key === "End") window.__jumpStart = performance.now(); }, { capture: true, once: true })',
        );
        await driver.pressKey('\uE010');
      });
      // Away and straight back: down the grid, and back to the top as
      // soon as the first thumbnail there is asked for, while the rest of
      // that screen's requests are out.
      await measure('away and back while those load', async () => {
        const asked = log.length;
        await exec('window.scrollTo(0, arguments[0])', [Math.round((await height()) * 0.5)]);
        await waitFor(() => log.length > asked, { timeout: 10_000, interval: 2, what: 'the thumbnails down there' });
        await exec('window.scrollTo(0, 0); window.__jumpStart = performance.now()');
      });
      // A drag of the scroll bar's thumb from the top, in twelve steps, to
      // somewhere new down the grid; timed from the last scroll it made.
      const { width, tall } = await exec('return { width: innerWidth, tall: innerHeight }');
      const to = Math.round(tall * (0.2 + (0.6 * ((j * 7 + 3) % 10)) / 10));
      await measure(
        'scroll bar drag',
        async () => {
          await exec(
            'window.__lastScroll = 0; if (!window.__scrollWatch) { window.__scrollWatch = true; addEventListener("scroll", () => { window.__lastScroll = performance.now(); }, { passive: true }); }',
          );
          const moves = Array.from({ length: 12 }, (_, k) => ({
            type: 'pointerMove',
            x: width - 5,
            y: Math.round(8 + ((to - 8) * (k + 1)) / 12),
            duration: 25,
          }));
          await driver.pointer([
            { type: 'pointerMove', x: width - 5, y: 8, duration: 0 },
            { type: 'pointerDown', button: 0 },
            ...moves,
            { type: 'pointerUp', button: 0 },
          ]);
        },
        'window.__lastScroll',
      );
    }
  } finally {
    await stop();
  }
}

try {
  for (let t = 0; t < turns; t += 1) {
    record('server', 'server: one thumbnail through the front (ms)', await oneThumbnail());
    for (const build of builds) {
      step(`${build.name}: turn ${t + 1} of ${turns}`);
      await turn(build).catch((error) => step(`turn failed: ${error.message}`));
    }
  }
} finally {
  front.close();
  front.closeAllConnections();
  upstream.destroy();
  await server.stop();
}

print(`${size} files; thumbnails held ${delay} ms; ${turns} launches each, ${jumps} jumps of each kind`, 62);
