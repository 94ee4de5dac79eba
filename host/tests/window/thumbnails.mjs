// Thumbnails after a jump in the real window: the built app under
// WebKitWebDriver (run it under Xvfb) against a loopback server of 3,000
// files that holds every thumbnail until the test lets them go. The web view
// runs a thumbnail load to its answer even once its card has left the page,
// so the page keeps all but a few waiting: after End, the cards of the first
// screen ask for nothing more, and those at the end get their pictures.
//
// usage: node thumbnails.mjs <path-to-kestrova-studio>
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { resolve } from 'node:path';
import { Keys } from '../../../testing/webdriver.mjs';
import { startCatalogueServer } from '../../../testing/catalogue-server.mjs';
import { makeFiles } from '../../../testing/fixtures.js';
import { defaultApp, holds, page, startApp, waitFor, watchdog } from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const files = makeFiles(3000);
const uuidOf = new Map(files.map((file) => [file.file_name, file.file_uuid]));

let server;
let app;
const stopAll = async () => {
  await app?.stop();
  server?.close();
};
const stopWatchdog = watchdog(120, stopAll);

describe('thumbnails after a jump, in the real window', () => {
  before(async () => {
    server = await startCatalogueServer({ files, paged: true, holdThumbs: true });
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: server.key } });
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  it('after End, the cards that left ask for nothing more, and those at the end get their pictures', async () => {
    const { driver } = app;
    const probe = page(driver);
    await driver.click(await driver.findByText('.gs-nav-item', 'Library'));
    await waitFor(async () => (await probe.text('.mp-status')) === '3000 files', {
      timeout: 20_000,
      what: 'the whole library',
    });
    // The first screen's cards, and a screen below, want their pictures;
    // six are out, none answered, and the rest wait.
    await waitFor(() => server.thumbsAsked.length === 6, { what: 'six thumbnails asked for' });
    await holds(() => server.thumbsAsked.length === 6, { during: 1000, what: 'six thumbnails out at most' });
    const firstScreen = (await probe.texts('.mp-file-card .mp-name')).map((name) => uuidOf.get(name));
    assert.ok(firstScreen.length > 6, `${firstScreen.length} cards in the page`);

    await driver.exec('document.querySelector(".mp-file-card .mp-card-select").focus()');
    await driver.pressKey(Keys.End);
    await waitFor(
      () =>
        driver.exec(
          'return !!document.querySelector(\'.mp-file-card[aria-posinset="3000"]\') && !document.querySelector(\'.mp-file-card[aria-posinset="1"]\')',
        ),
      { what: 'the last card, and the first gone' },
    );
    const atEnd = (await probe.texts('.mp-file-card .mp-name')).map((name) => uuidOf.get(name));
    assert.equal(
      atEnd.some((uuid) => firstScreen.includes(uuid)),
      false,
      'the first screen has left the page',
    );
    server.releaseThumbs();
    await waitFor(
      () =>
        driver.exec(`const inView = (el) => { const r = el.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; };
          const imgs = [...document.querySelectorAll('.mp-file-card')].filter(inView).map((card) => card.querySelector('img.lt-thumb')).filter(Boolean);
          return imgs.length > 0 && imgs.every((img) => img.complete && img.naturalWidth > 0);`),
      { what: 'every thumbnail in view at the end' },
    );
    const later = server.thumbsAsked.slice(6);
    assert.deepEqual(
      later.filter((uuid) => firstScreen.includes(uuid)),
      [],
      'nothing asked for the cards that left',
    );
    assert.ok(
      later.every((uuid) => atEnd.includes(uuid)),
      'every later thumbnail is of a card at the end',
    );
    // No card's picture failed on the way.
    assert.equal(await driver.exec('return document.querySelectorAll(".mp-thumb-wrap.is-bare").length'), 0);
  });
});
