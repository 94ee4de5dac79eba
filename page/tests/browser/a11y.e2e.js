// Accessibility of every view and state in Chromium: axe-core finds no
// critical or serious violation beyond the known low-contrast texts, and the
// overlays keep keyboard focus inside while they are open.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import { browserSession, openPage } from './support.js';
import { DATA, STATES } from './states.js';

const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// Texts whose colours the visual style fixes and that fall short of the 4.5:1
// contrast axe asks of small text. They stay as they are: the look is fixed.
const KNOWN_LOW_CONTRAST = [
  '.gs-account-name', // #80868b on white
  '.file-name', // a hit's file name, #9ca3af on white
  '.range', // the player's segment range, #4f46e5 on #111
  '.mp-status', // the Library status line, #7a7f87 on white
  '.mp-source', // a Library card's size and date, #8a919c on white
  '.uuid', // the person's UUID in the detail, #9ca3af on white
  '.face-placeholder', // a face tile's confidence, #6b7280 on #e5e7eb
];

const session = browserSession();
let page;

async function open(path, data = DATA) {
  await page?.close();
  page = await openPage(session.browser.context, data);
  await page.goto(session.preview.baseUrl + path);
  return page;
}

// Critical and serious violations, less the known low-contrast texts, as
// "rule: selector" lines.
async function violations() {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeSource });
  return page.evaluate(async (known) => {
    const { violations: found } = await window.axe.run(document, { resultTypes: ['violations'] });
    const lines = [];
    for (const rule of found) {
      if (rule.impact !== 'critical' && rule.impact !== 'serious') continue;
      for (const node of rule.nodes) {
        const el = document.querySelector(node.target[0]);
        if (rule.id === 'color-contrast' && el?.matches(known.join(','))) continue;
        lines.push(`${rule.id}: ${node.target.join(' ')}`);
      }
    }
    return lines;
  }, KNOWN_LOW_CONTRAST);
}

describe('accessibility in Chromium', () => {
  for (const [name, path, reach, data] of STATES) {
    it(`${name}: no critical or serious violation`, async () => {
      await open(path, data && JSON.parse(JSON.stringify(data)));
      await reach(page);
      assert.deepEqual(await violations(), []);
    });
  }

  it('Tab and Shift+Tab stay inside the person detail and the player above it', async () => {
    await open('/people');
    await page.focus('.person-card >> nth=2');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.trace-item');
    const inside = (selector) =>
      page.evaluate((s) => document.querySelector(s).contains(document.activeElement), selector);
    assert.ok(await inside('.detail-modal'), 'focus moved into the detail');
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 25; i += 1) {
        await page.keyboard.press(key);
        assert.ok(await inside('.detail-modal'), `${key} ${i + 1} left the detail`);
      }
    }
    await page.focus('.trace-item >> nth=1');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.video-player-modal');
    // The stream answers 404 here. Chromium hides the media controls that no
    // longer apply once it has given up on the source, and a control that
    // had focus then drops it to the page: tab once the controls have settled.
    await page.waitForFunction(() => document.querySelector('.video-player-modal video').networkState === 3);
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await inside('.video-player-modal'), `Tab ${i + 1} left the player`);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('.video-player-modal', { state: 'detached' });
    assert.equal(
      await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
      'Play Sal 0:12 - 0:52 80%',
    );
  });
});
