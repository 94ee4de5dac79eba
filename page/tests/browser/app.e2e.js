import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { before, describe, it } from 'node:test';
import { commandAnswers } from '../../../testing/fixtures.js';
import { browserSession, openPage } from './support.js';

const DATA = commandAnswers();
const SHOTS = 'test-results';

const session = browserSession();
let page;

before(() => {
  mkdirSync(SHOTS, { recursive: true });
});

async function open(path, width = 1400, height = 900) {
  await page?.close();
  page = await openPage(session.browser.context, DATA);
  await page.setViewportSize({ width, height });
  await page.goto(session.preview.baseUrl + path);
  return page;
}

async function columnSweep(gridSelector) {
  const seen = [];
  for (let width = 760; width <= 1400; width += 11) {
    await page.setViewportSize({ width, height: 900 });
    // The grid takes its columns from a resize observer, which reports in
    // the frame after the resize: read them a frame later.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    seen.push(
      await page.$eval(gridSelector, (grid) => ({
        width: grid.clientWidth,
        columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
      })),
    );
  }
  return seen;
}

describe('page in Chromium', () => {
  it('opens at / and ends at /search with the Search link active', async () => {
    await open('/');
    await page.waitForSelector('.search-view');
    assert.equal(await page.evaluate(() => location.pathname), '/search');
    // The tab's blank start page and /search: the redirect replaced "/".
    assert.equal(await page.evaluate(() => history.length), 2);
    await page.goBack();
    assert.equal(page.url(), 'about:blank');
    await page.goForward();
    await page.waitForSelector('.search-view');
    assert.deepEqual(await page.$$eval('a.gs-nav-item.active', (links) => links.map((a) => a.textContent.trim())), [
      'Search',
    ]);
    assert.equal(await page.$$eval('#app', (nodes) => nodes.length), 1);
    const icons = await page.$$eval('img.gs-nav-icon', (imgs) =>
      imgs.map((img) => [img.naturalWidth, img.getBoundingClientRect().width]),
    );
    assert.deepEqual(icons, [
      [512, 24],
      [512, 24],
      [512, 24],
    ]);
  });

  it('searches and shows the hits', async () => {
    await open('/search');
    await page.fill('.search-bar input', 'person in a red coat');
    await page.press('.search-bar input', 'Enter');
    await page.waitForSelector('.result-card');
    // The files follow the hits once, for their dates.
    assert.deepEqual(await page.evaluate(() => window.__calls), [
      ['get_connection', {}],
      ['search_llm_smart', { query: 'person in a red coat', limit: 20 }],
      ['get_files', { pageSize: 500 }],
    ]);
    assert.equal(await page.textContent('.result-card .score'), '88%');
    await page.screenshot({ path: `${SHOTS}/search.png` });
  });

  it('lays the Library grid out one more column per 166 px and scrolls to its last card', async () => {
    await open('/library');
    await page.waitForSelector('.mp-file-card');
    assert.equal(await page.textContent('.mp-status'), '60 files');
    await page.screenshot({ path: `${SHOTS}/library.png` });

    const sweep = await columnSweep('.mp-grid');
    for (const { width, columns } of sweep) {
      assert.equal(columns, Math.floor((width + 16) / 166), `grid ${width}px wide`);
    }
    assert.ok(new Set(sweep.map((s) => s.columns)).size >= 3, 'the sweep crosses several column counts');

    // The window scrolls; the sidebar stays where it was, and the last card
    // comes fully into view, clear of the white edge at the bottom.
    await page.setViewportSize({ width: 1400, height: 900 });
    const end = await page.evaluate(() => {
      const side = () => document.querySelector('.kv-side').getBoundingClientRect().top;
      const before = side();
      window.scrollTo(0, document.documentElement.scrollHeight);
      const last = [...document.querySelectorAll('.mp-file-card')].pop().getBoundingClientRect();
      return { scrolled: window.scrollY, sideMoved: side() - before, lastBottom: last.bottom, height: innerHeight };
    });
    assert.ok(end.scrolled > 0, 'the window scrolls to the rest of the grid');
    assert.equal(end.sideMoved, 0, 'the sidebar scrolled with the page');
    assert.ok(end.lastBottom <= end.height - 28, `the last card ends at ${end.lastBottom}, under the bottom edge`);
  });

  it('opens the filter popover above the grid', async () => {
    await open('/library');
    await page.waitForSelector('.mp-file-card');
    await page.click('.mp-filter-btn');
    await page.check('input[name="mp-sort"][value="name_asc"]');
    const first = await page.textContent('.mp-file-card .mp-name');
    assert.match(first, /^garden_/);
    await page.screenshot({ path: `${SHOTS}/library-filters.png` });
  });

  it('lays the People grid out one more column per 116 px', async () => {
    await open('/people');
    await page.waitForSelector('.person-card');
    await page.screenshot({ path: `${SHOTS}/people.png` });
    const sweep = await columnSweep('.grid');
    for (const { width, columns } of sweep) {
      assert.equal(columns, Math.floor((width + 16) / 116), `grid ${width}px wide`);
    }
    assert.ok(new Set(sweep.map((s) => s.columns)).size >= 4);
  });

  it('draws the player above the person overlay; Escape closes only the player', async () => {
    await open('/people');
    await page.click('.person-card');
    await page.waitForSelector('.trace-item');
    await page.screenshot({ path: `${SHOTS}/people-detail.png` });
    await page.click('.trace-item');
    await page.waitForSelector('.video-player-modal');
    await page.waitForTimeout(350); // let the overlay finish fading in

    const covered = await page.$eval('.detail-box .close-btn', (btn) => {
      const box = btn.getBoundingClientRect();
      const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return Boolean(top && top.closest('.video-player-modal'));
    });
    assert.ok(covered, 'the player covers the detail overlay');
    const sidebarCovered = await page.evaluate(() => {
      const top = document.elementFromPoint(40, 120);
      return Boolean(top && top.closest('.video-player-modal'));
    });
    assert.ok(sidebarCovered, 'the player covers the sidebar');
    assert.match(await page.textContent('.video-info h3'), /^Alice - 0:00-0:40$/);
    await page.screenshot({ path: `${SHOTS}/player.png` });

    await page.keyboard.press('Escape');
    await page.waitForSelector('.video-player-modal', { state: 'detached' });
    assert.ok(await page.isVisible('.detail-modal'), 'the detail overlay stays open');
    await page.keyboard.press('Escape');
    assert.ok(await page.isVisible('.detail-modal'), 'Escape has no effect on the detail overlay');
  });

  it('narrows the sidebar and plains the current link in a small window', async () => {
    await open('/search', 760, 700);
    await page.waitForSelector('.search-view');
    const look = () =>
      page.$eval('a.gs-nav-item.active', (a) => {
        const style = getComputedStyle(a);
        return [
          a.closest('.kv-side').getBoundingClientRect().width,
          style.backgroundColor,
          style.color,
          style.borderLeftWidth,
        ];
      });
    assert.deepEqual(await look(), [240, 'rgba(0, 0, 0, 0)', 'rgb(60, 64, 67)', '0px']);
    await page.setViewportSize({ width: 1000, height: 700 });
    assert.deepEqual(await look(), [260, 'rgb(234, 242, 255)', 'rgb(25, 103, 210)', '3px']);
  });

  it('leaves the content empty on an unknown path', async () => {
    await open('/elsewhere');
    await page.waitForSelector('.kv-side');
    assert.equal(await page.$eval('.kv-content', (el) => el.children.length), 0);
    assert.equal(await page.$$eval('a.gs-nav-item.active', (links) => links.length), 0);
  });
});
