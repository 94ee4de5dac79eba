// A library of a million files in the real window: the built app under
// WebKitWebDriver (run it under Xvfb) against the sample server's synthetic
// library, which answers no more than the page size it is asked for. The
// oldest file comes last from the server.
//
// usage: node million.mjs <path-to-kestrova-studio>
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { resolve } from 'node:path';
import { Keys } from '../../../testing/webdriver.mjs';
import {
  defaultApp,
  freshKey,
  page,
  SampleServer,
  sampleServerNextTo,
  startApp,
  waitFor,
  watchdog,
} from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const OLDEST = 'scan_19800101_000001.jpg';

let server;
let app;
const stopAll = async () => {
  await app?.stop();
  await server?.stop();
};
const stopWatchdog = watchdog(240, stopAll);

describe('a library of a million files, in the real window', () => {
  before(async () => {
    server = await new SampleServer(sampleServerNextTo(appBinary), freshKey(), null, [
      '--synthetic',
      '1000000',
    ]).start();
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: server.key } });
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  it('finds the oldest file by name with no click beyond opening the Library, and counts every file', async () => {
    const { driver } = app;
    const probe = page(driver);
    await driver.click(await driver.findByText('.gs-nav-item', 'Library'));
    await waitFor(async () => /1,000,000/.test(await probe.text('.mp-status')), {
      timeout: 120_000,
      interval: 250,
      what: 'the count of the whole library',
    });

    const search = await driver.find('.mp-search');
    await driver.click(search);
    await driver.sendKeys(search, 'scan_19800101_');
    await waitFor(async () => (await probe.texts('.mp-file-card .mp-name')).join() === OLDEST, {
      timeout: 20_000,
      what: 'the oldest file alone in the grid',
    });
    assert.match(await probe.text('.mp-status'), /1,000,000/);
  });

  it('scrolls to the last file, past the tallest page the web view lays out', async () => {
    const { driver } = app;
    const probe = page(driver);
    await driver.exec(
      `const i = document.querySelector('.mp-search'); i.value = ''; i.dispatchEvent(new Event('input'));`,
    );
    await waitFor(async () => (await probe.count('.mp-file-card')) > 10, { what: 'the whole grid again' });
    await driver.exec('document.querySelector(".mp-file-card .mp-card-select").focus()');
    await driver.pressKey(Keys.End);
    const last = () =>
      driver.exec(`const card = document.activeElement.closest('.mp-file-card');
        const box = card && card.getBoundingClientRect();
        return card && { at: card.getAttribute('aria-posinset'), inView: box.top >= 0 && box.bottom <= innerHeight };`);
    await waitFor(async () => (await last())?.at === '1000000', { what: 'the last card to take focus' });
    await waitFor(async () => (await last()).inView, { what: 'the last card in view' });
    // Scrolled to the very bottom, the last row is what the view shows.
    await driver.exec('window.scrollTo(0, document.documentElement.scrollHeight)');
    await waitFor(
      async () =>
        (await probe.texts('.mp-file-card')).length > 0 &&
        (await driver.exec(`return [...document.querySelectorAll('.mp-file-card')].some((card) =>
          card.getAttribute('aria-posinset') === '1000000' && card.getBoundingClientRect().bottom <= innerHeight + 1 &&
          card.getBoundingClientRect().top >= 0)`)),
      { what: 'the last card at the bottom of the view' },
    );
  });
});
