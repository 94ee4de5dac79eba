// The Library's timeline in the real window: month headers in the time
// sorts and the rail beside the grid, by mouse and by keyboard, against a
// loopback server of 30,000 files from 1980 to 2026 (March 2019 holding a
// tenth of them).
//
// usage: node timeline.mjs <path-to-kestrova-studio>
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { startCatalogueServer } from '../../../testing/catalogue-server.mjs';
import { makeDatedFiles } from '../../../testing/fixtures.js';
import { defaultApp, page, startApp, waitFor, watchdog } from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);

const files = makeDatedFiles(30_000);

let server;
let app;
const stopAll = async () => {
  await app?.stop();
  server?.close();
};
const stopWatchdog = watchdog(240, stopAll);

const monthName = (text) =>
  new Intl.DateTimeFormat('en', { year: 'numeric', month: 'long', timeZone: 'UTC' }).format(new Date(text));

describe('the timeline, in the real window', () => {
  let driver;
  let probe;
  before(async () => {
    server = await startCatalogueServer({ files });
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: server.key } });
    driver = app.driver;
    probe = page(driver);
    await driver.click(await driver.findByText('.gs-nav-item', 'Library'));
    await waitFor(async () => (await probe.text('.mp-status'))?.replace(/,/g, '') === `${files.length} files`, {
      timeout: 30_000,
      what: 'the whole library',
    });
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  // What the view shows at its top: the rail's value, and the month of the
  // first card whose top is in view below the shell's edge (its header's
  // month when a header comes first).
  const atTop = () =>
    driver.exec(`
      const rail = document.querySelector('.mp-rail');
      const inView = (e) => e.getBoundingClientRect().bottom > 28 + 1 && e.getBoundingClientRect().top < innerHeight;
      const first = [...document.querySelectorAll('.mp-section-head, .mp-file-card')]
        .filter(inView)
        .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top ||
          a.getBoundingClientRect().left - b.getBoundingClientRect().left)[0];
      return {
        value: rail.getAttribute('aria-valuetext'),
        head: first?.classList.contains('mp-section-head') ? first.textContent.trim() : null,
        card: first?.classList.contains('mp-file-card') ? first.querySelector('.mp-name').textContent : null,
      };`);
  const monthOfCard = (name) => {
    const [, year, month] = /^clip_(\d{4})_(\d{2})_/.exec(name);
    return monthName(`${year}-${month}-01T00:00:00Z`);
  };
  const shownMonth = (top) => (top.head ? top.head.split(' · ')[0] : monthOfCard(top.card));

  it('is a slider named Timeline, with a header per month', async () => {
    if (process.env.KESTROVA_SHOTS)
      writeFileSync(`${process.env.KESTROVA_SHOTS}/timeline-top.png`, await driver.screenshot());
    const rail = await driver.exec(`const r = document.querySelector('.mp-rail');
      return { role: r.getAttribute('role'), name: r.getAttribute('aria-label'), max: r.getAttribute('aria-valuemax') }`);
    assert.equal(rail.role, 'slider');
    assert.equal(rail.name, 'Timeline');
    // 47 years of months, and the files without a date.
    assert.equal(Number(rail.max), 47 * 12);
    const top = await atTop();
    assert.equal(top.value, 'December 2026');
    assert.match(top.head, /^December 2026 · \d+ files$/);
  });

  it('dragged to 1985, shows 1985 under its header', async () => {
    const box = await driver.exec(`const b = document.querySelector('.mp-rail').getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 2), top: b.top, height: b.height }`);
    // The rail gives each month its share of the files: 1985's middle lies
    // below the share of everything newer.
    const newer = files.filter((f) => f.modified_time >= '1986').length;
    const of1985 = files.filter((f) => f.modified_time.startsWith('1985')).length;
    const y = Math.round(box.top + (box.height * (newer + of1985 / 2)) / files.length);
    const from = Math.round(box.top + 4);
    const steps = [
      { type: 'pointerMove', x: box.x, y: from, duration: 0 },
      { type: 'pointerDown', button: 0 },
    ];
    for (let step = 1; step <= 10; step += 1) {
      steps.push({ type: 'pointerMove', x: box.x, y: Math.round(from + ((y - from) * step) / 10), duration: 20 });
    }
    steps.push({ type: 'pointerUp', button: 0 });
    await driver.pointer(steps);
    const top = await waitFor(
      async () => {
        const t = await atTop();
        return / 1985$/.test(t.value) && t.head ? t : null;
      },
      { what: 'a 1985 header at the top' },
    );
    assert.match(top.head, /^\w+ 1985 · \d+ files?$/);
    assert.equal(shownMonth(top), top.value);
    const names = await probe.texts('.mp-file-card .mp-name');
    assert.ok(
      names.some((name) => name.startsWith('clip_1985_')),
      '1985 files in the grid',
    );
  });

  it('moves by keyboard, and its value text follows', async () => {
    await driver.exec('document.querySelector(".mp-rail").focus()');
    const press = async (key, expected) => {
      await driver.pressKey(key);
      const top = await waitFor(
        async () => {
          const t = await atTop();
          return t.value === expected && (t.head || t.card) ? t : null;
        },
        { what: `the rail at ${expected} after ${key}` },
      );
      assert.equal(shownMonth(top), expected, `the grid's top after ${key}`);
    };
    await press('\uE011', 'December 2026'); // Home
    await press('\uE015', 'November 2026'); // ArrowDown
    await press('\uE00F', 'November 2025'); // PageDown
    await press('\uE013', 'December 2025'); // ArrowUp
    await press('\uE00E', 'December 2026'); // PageUp
  });

  it('shows at the top the month the rail says, after 20 random jumps', async () => {
    const box = await driver.exec(`const b = document.querySelector('.mp-rail').getBoundingClientRect();
      return { x: Math.round(b.left + b.width / 2), top: b.top, height: b.height }`);
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let jump = 0; jump < 20; jump += 1) {
      const y = Math.round(box.top + 2 + random() * (box.height - 4));
      await driver.pointer([
        { type: 'pointerMove', x: box.x, y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ]);
      // Once the grid has drawn where it went.
      const top = await waitFor(
        async () => {
          const t = await atTop();
          return t.value && (t.head || t.card) ? t : null;
        },
        { what: `the grid after jump ${jump}` },
      );
      if (top.value === 'No date') continue;
      assert.equal(shownMonth(top), top.value, `jump ${jump} to y=${y}`);
    }
  });
});
