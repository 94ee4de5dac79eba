// Prints page timings in Chromium against the built page, and the size of the
// build after Brotli. Figures only: nothing here fails on a slow machine.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpus, loadavg } from 'node:os';
import { brotliCompressSync, constants } from 'node:zlib';
import { makeFiles, makePeople } from '../../testing/fixtures.js';
import { launchBrowser, openPage, startPreview } from '../../page/tests/browser/support.js';

const ROUNDS = Number(process.env.BENCH_ROUNDS) || 31;
const step = (text) => process.stderr.write(`bench: ${text}\n`);
const REFERENCE_BROTLI_BYTES = 84866;
const dist = resolve(dirname(fileURLToPath(import.meta.url)), '../dist');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const ms = (value) => `${value.toFixed(2)} ms`;
// Median, and the fastest round as a hint of what an idle machine does.
const figure = (values) => `${ms(median(values))}  (fastest ${ms(Math.min(...values))})`;

// In the page: stamps the first event of a kind and resolves once the frame
// after it has been produced (a message posted from the next animation frame
// runs after that frame's rendering).
function installProbe() {
  window.__phases = [];
  window.__probe = (eventType) =>
    new Promise((done) => {
      let start = 0;
      let patched = 0;
      const grid = document.querySelector('.mp-grid');
      const watch =
        grid &&
        new MutationObserver(() => {
          patched = performance.now();
        });
      const onEvent = () => {
        start = performance.now();
        document.removeEventListener(eventType, onEvent, true);
        watch?.observe(grid, { childList: true, subtree: true, attributes: true, characterData: true });
        requestAnimationFrame(() => {
          const frameStart = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const end = performance.now();
            watch?.disconnect();
            // Event to the end of the grid's update, then the wait for the
            // frame to begin, then the frame's own rendering.
            window.__phases.push([(patched || start) - start, frameStart - (patched || start), end - frameStart]);
            done(end - start);
          };
          channel.port2.postMessage(0);
        });
      };
      document.addEventListener(eventType, onEvent, true);
    });
}

async function libraryTimings(context, baseUrl) {
  const page = await openPage(context, { get_files: makeFiles(500) });
  await page.goto(`${baseUrl}/library`);
  await page.waitForFunction(() => document.querySelectorAll('.mp-file-card').length === 500);
  await page.evaluate(installProbe);
  step('library loaded');

  const keystroke = [];
  await page.focus('.mp-search');
  for (let i = 0; i < ROUNDS; i += 1) {
    await page.evaluate(() => {
      window.__pending = window.__probe('keydown');
    });
    await page.keyboard.press(i % 2 === 0 ? 'a' : 'Backspace');
    keystroke.push(await page.evaluate(() => window.__pending));
  }

  const keystrokePhases = await page.evaluate(() => window.__phases.splice(0));
  step('keystrokes timed');
  await page.fill('.mp-search', '');
  await page.click('.mp-filter-btn');
  const sorts = ['time_asc', 'size_desc', 'size_asc', 'name_asc', 'name_desc', 'time_desc'];
  const sort = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    await page.evaluate(() => {
      window.__pending = window.__probe('click');
    });
    await page.click(`input[name="mp-sort"][value="${sorts[i % sorts.length]}"]`);
    sort.push(await page.evaluate(() => window.__pending));
  }

  const sortPhases = await page.evaluate(() => window.__phases.splice(0));
  step('sort changes timed');
  // The same changes made from script, timed to the end of style and layout:
  // the work a frame needs, without waiting for the frame itself.
  const work = await page.evaluate(async (rounds) => {
    const input = document.querySelector('.mp-search');
    const radios = [...document.querySelectorAll('input[name="mp-sort"]')];
    const tick = () => Promise.resolve().then(() => Promise.resolve());
    const out = { keystroke: [], sort: [] };
    for (let i = 0; i < rounds; i += 1) {
      let start = performance.now();
      input.value = i % 2 === 0 ? 'a' : '';
      input.dispatchEvent(new Event('input'));
      await tick();
      void document.body.offsetHeight;
      out.keystroke.push(performance.now() - start);
      await new Promise((r) => requestAnimationFrame(r));

      start = performance.now();
      radios[i % radios.length].click();
      await tick();
      void document.body.offsetHeight;
      out.sort.push(performance.now() - start);
      await new Promise((r) => requestAnimationFrame(r));
    }
    return out;
  }, ROUNDS);
  await page.close();
  return { keystroke, sort, work, keystrokePhases, sortPhases };
}

async function peopleTimings(context, baseUrl) {
  const page = await openPage(context, { get_people: makePeople(1000), search_llm_smart: [] });
  await page.goto(`${baseUrl}/search`);
  await page.waitForSelector('.search-view');
  const fromClick = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const elapsed = await page.evaluate(
      () =>
        new Promise((done) => {
          const start = performance.now();
          const watch = new MutationObserver(() => {
            if (document.querySelectorAll('.person-card').length !== 1000) return;
            watch.disconnect();
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => done(performance.now() - start);
              channel.port2.postMessage(0);
            });
          });
          watch.observe(document.querySelector('.kv-content'), { childList: true, subtree: true });
          document.querySelector('a.gs-nav-item[href="/people"]').click();
        }),
    );
    fromClick.push(elapsed);
    await page.click('a.gs-nav-item[href="/search"]');
    await page.waitForSelector('.search-view');
  }
  await page.close();
  return fromClick;
}

function brotliSize(dir) {
  let raw = 0;
  let compressed = 0;
  const rows = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) {
        walk(path);
        continue;
      }
      const bytes = readFileSync(path);
      const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
      raw += bytes.length;
      compressed += packed;
      rows.push(
        `  ${relative(dir, path).padEnd(32)} ${String(bytes.length).padStart(8)} -> ${String(packed).padStart(7)}`,
      );
    }
  };
  walk(dir);
  return { raw, compressed, rows };
}

const preview = await startPreview();
const browser = await launchBrowser();
try {
  const library = await libraryTimings(browser.context, preview.baseUrl);
  const people = await peopleTimings(browser.context, preview.baseUrl);
  console.log(
    `Machine: ${cpus().length} cores, load average ${loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}`,
  );
  console.log(`Library, 500 files, median of ${ROUNDS} (goal <= 16 ms):`);
  console.log(`  keystroke in the name filter -> next frame   ${figure(library.keystroke)}`);
  console.log(`  sort change -> next frame                    ${figure(library.sort)}`);
  const phases = (rows) => [0, 1, 2].map((i) => ms(median(rows.map((row) => row[i])))).join(' + ');
  const everyOther = (values, first) => values.filter((_, i) => i % 2 === first);
  console.log(`    typing 'a' (500 -> 279 cards)                ${figure(everyOther(library.keystroke, 0))}`);
  console.log(`    Backspace (279 -> 500 cards)                 ${figure(everyOther(library.keystroke, 1))}`);
  console.log(`    phases: update + wait for frame + frame      ${phases(library.keystrokePhases)}`);
  console.log(`    phases of a sort change                      ${phases(library.sortPhases)}`);
  console.log(`  keystroke, work until layout is done         ${figure(library.work.keystroke)}`);
  console.log(`  sort change, work until layout is done       ${figure(library.work.sort)}`);
  console.log(`People, 1000 people, median of ${ROUNDS} (goal <= 100 ms):`);
  console.log(`  click on the link -> first frame with the grid  ${figure(people)}`);
} finally {
  await browser.close();
  await preview.stop();
}

const size = brotliSize(dist);
console.log('Build after Brotli quality 11:');
for (const row of size.rows) console.log(row);
console.log(
  `  total ${size.raw} bytes -> ${size.compressed} bytes (reference ${REFERENCE_BROTLI_BYTES}, ${size.compressed <= REFERENCE_BROTLI_BYTES ? 'smaller' : 'larger'} by ${Math.abs(REFERENCE_BROTLI_BYTES - size.compressed)})`,
);
