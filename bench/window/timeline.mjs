// The Library's timeline in the real window (run under a display, e.g.
// xvfb-run): the built app under WebKitWebDriver against a loopback server
// of files over 1980 to 2026, March 2019 holding a tenth of them. For each
// size given, after the whole library is in: opening the newest-first sort
// from the name sort, the steps of a drag along the rail, and jumps across
// forty years (a click near the rail's bottom, then near its top). Every
// figure runs from the input event to the second animation frame after it.
// Prints medians with the spread; never fails on a figure.
//
// usage: node timeline.mjs <kestrova-studio> [files ...]   (default 100000)
//   BENCH_ROUNDS   rounds per size (default 5)
import { resolve } from 'node:path';
import { cpus, loadavg } from 'node:os';
import { startCatalogueServer } from '../../testing/catalogue-server.mjs';
import { makeDatedFiles } from '../../testing/fixtures.js';
import { startApp, waitFor } from '../../testing/window.mjs';

const app = resolve(process.argv[2] ?? 'build/default/bin/kestrova-studio');
const sizes = (process.argv.length > 3 ? process.argv.slice(3) : ['100000']).map(Number);
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 5;
const step = (text) => process.stderr.write(`timeline bench: ${text}\n`);

// In the page: the latency of every event of a type on the rail or the
// popover, to the second frame after it.
const PROBE = `
const bench = (window.__timeline = { times: [] });
bench.watch = (type) => {
  bench.times = [];
  const on = () => {
    const start = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => bench.times.push(performance.now() - start)));
  };
  bench.stop?.();
  document.addEventListener(type, on, true);
  bench.stop = () => document.removeEventListener(type, on, true);
};
`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.round((values.length - 1) * q)];

async function measure(size) {
  const files = makeDatedFiles(size);
  const server = await startCatalogueServer({ files, paged: true });
  const { driver, stop } = await startApp(app, {
    env: { KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: server.key },
  });
  const out = {};
  const record = (name, values) => (out[name] ??= []).push(...values);
  try {
    driver.requestTimeout = 130_000;
    const exec = (script, args) => driver.exec(script, args);
    const settle = () =>
      driver.execAsync(
        'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));',
      );
    await driver.click(await driver.findByText('.gs-nav-item', 'Library'));
    const started = Date.now();
    await waitFor(
      async () =>
        (await exec('return document.querySelector(".mp-status")?.textContent ?? ""')).replace(/\D/g, '') ===
        String(size),
      {
        timeout: 120_000,
        interval: 100,
        what: 'the whole library',
      },
    );
    out['whole library in (s)'] = [(Date.now() - started) / 1000];
    await exec(PROBE);
    const railBox = () =>
      exec(`const b = document.querySelector('.mp-rail').getBoundingClientRect();
        return { x: Math.round(b.left + b.width / 2), top: b.top, height: b.height }`);
    const sortRadio = (value) => driver.find(`input[name="mp-sort"][value="${value}"]`);

    for (let round = 0; round < ROUNDS; round += 1) {
      // The newest-first sort, opened from the name sort.
      await driver.click(await driver.find('.mp-filter-btn'));
      await driver.click(await sortRadio('name_asc'));
      await settle();
      await exec('window.__timeline.watch("change")');
      await driver.click(await sortRadio('time_desc'));
      await settle();
      record('open the time sort', await exec('return window.__timeline.times'));
      await driver.click(await driver.find('.mp-filter-btn'));
      await settle();

      // A drag from the top of the rail to its bottom, in steps.
      const box = await railBox();
      await exec('window.__timeline.watch("pointermove")');
      const steps = [
        { type: 'pointerMove', x: box.x, y: Math.round(box.top + 2), duration: 0 },
        { type: 'pointerDown', button: 0 },
      ];
      for (let k = 1; k <= 30; k += 1) {
        steps.push({
          type: 'pointerMove',
          x: box.x,
          y: Math.round(box.top + 2 + ((box.height - 4) * k) / 30),
          duration: 40,
        });
      }
      steps.push({ type: 'pointerUp', button: 0 });
      await driver.pointer(steps);
      await settle();
      record('drag step', await exec('return window.__timeline.times'));

      // Forty years and back: near the bottom (the 1980s), then the top.
      await exec('window.__timeline.watch("pointerdown")');
      for (const at of [0.97, 0.01, 0.95, 0.02]) {
        const now = await railBox();
        const y = Math.round(now.top + now.height * at);
        await driver.pointer([
          { type: 'pointerMove', x: now.x, y, duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ]);
        await settle();
      }
      record('jump across forty years', await exec('return window.__timeline.times'));
    }
  } finally {
    await stop();
    server.close();
  }
  return out;
}

console.log(
  `timeline in the real window; ${cpus().length} cores, load ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
for (const size of sizes) {
  step(`${size} files`);
  const figures = await measure(size);
  console.log(`\n${size.toLocaleString('en')} files (${ROUNDS} rounds)`);
  for (const [name, values] of Object.entries(figures)) {
    if (values.length === 1) console.log(`  ${name.padEnd(28)} ${values[0].toFixed(1)}`);
    else
      console.log(
        `  ${name.padEnd(28)} median ${median(values).toFixed(1)} ms  (p10 ${quantile(values, 0.1).toFixed(1)}, p90 ${quantile(values, 0.9).toFixed(1)}, n=${values.length})`,
      );
  }
}
console.log(
  `load after: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
