// Accessibility of every view and state in Chromium, in the light look and
// in the dark: axe-core finds no critical or serious violation, colour
// contrast included, and the overlays keep keyboard focus inside while they
// are open.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';
import { browserSession, openPage } from './support.js';
import { DATA, STATES } from './states.js';

const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// Each look as the host hands it over.
const LOOKS = [
  ['light', { theme: 'light', desktop: 'dark' }],
  ['dark', { theme: 'dark', desktop: 'light' }],
];

const session = browserSession();
let page;

async function open(path, data = DATA, appearance = LOOKS[0][1]) {
  await page?.close();
  page = await openPage(session.browser.context, data, { appearance });
  await page.goto(session.preview.baseUrl + path);
  return page;
}

// Critical and serious violations as "rule: selector" lines, with the
// colours axe measured for a contrast failure.
async function violations() {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeSource });
  return page.evaluate(async () => {
    const { violations: found } = await window.axe.run(document, { resultTypes: ['violations'] });
    const lines = [];
    for (const rule of found) {
      if (rule.impact !== 'critical' && rule.impact !== 'serious') continue;
      for (const node of rule.nodes) {
        const colours = node.any.find((check) => check.id === 'color-contrast')?.data;
        const measured = colours ? ` (${colours.fgColor} on ${colours.bgColor}, ${colours.contrastRatio}:1)` : '';
        lines.push(`${rule.id}: ${node.target.join(' ')}${measured}`);
      }
    }
    return lines;
  });
}

describe('accessibility in Chromium', () => {
  for (const [look, appearance] of LOOKS) {
    for (const [name, path, reach, data] of STATES) {
      it(`${look}, ${name}: no critical or serious violation`, async () => {
        await open(path, data && JSON.parse(JSON.stringify(data)), appearance);
        await reach(page);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), look);
        assert.deepEqual(await violations(), []);
      });
    }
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
