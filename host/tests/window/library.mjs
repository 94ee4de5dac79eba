// The whole library in the real window: the built app under WebKitWebDriver
// (run it under Xvfb) against a loopback server of 1,200 files that answers
// no more than the page size it is asked for, as the real server does.
//
// usage: node library.mjs <path-to-kestrova-studio>
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { resolve } from 'node:path';
import { startCatalogueServer } from '../../../testing/catalogue-server.mjs';
import { makeFiles } from '../../../testing/fixtures.js';
import { defaultApp, page, startApp, waitFor, watchdog } from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
// The oldest file comes last from the server, far beyond its first page.
const OLDEST = {
  file_uuid: 'oldest-0000',
  file_name: 'first_light_2001.mov',
  file_size: 4096,
  modified_time: '2001-01-01T00:00:00Z',
  is_registered: false,
};
const files = [...makeFiles(1199), OLDEST];

let server;
let app;
const stopAll = async () => {
  await app?.stop();
  server?.close();
};
const stopWatchdog = watchdog(180, stopAll);

describe('a library larger than one page, in the real window', () => {
  before(async () => {
    server = await startCatalogueServer({ files, paged: true });
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: server.key } });
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  it('finds the oldest file by name with no click beyond opening the Library', async () => {
    const { driver } = app;
    const probe = page(driver);
    await driver.click(await driver.findByText('.gs-nav-item', 'Library'));
    await waitFor(async () => (await probe.text('.mp-status')) === '1200 files', {
      timeout: 20_000,
      what: 'the count of the whole library',
    });
    assert.deepEqual(server.pageSizes, [500, 1000000]);

    const search = await driver.find('.mp-search');
    await driver.click(search);
    await driver.sendKeys(search, 'first_light');
    await waitFor(async () => (await probe.texts('.mp-file-card .mp-name')).join() === OLDEST.file_name, {
      what: 'the oldest file alone in the grid',
    });
    assert.equal(await probe.text('.mp-status'), '1200 files');
  });
});
