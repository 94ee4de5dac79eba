// User journeys in the real window: the built app under WebKitWebDriver (run
// it under Xvfb) against the sample analysis server and its catalogue, with
// real clicks, typing and key presses, and real video playback.
//
// usage: node journeys.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { Keys, element } from '../../../testing/webdriver.mjs';
import {
  catalogue,
  holds,
  openFresh,
  origin,
  sampleServerJourneys,
  videoPlays,
  waitFor,
} from '../../../testing/window.mjs';

const VIDEO = new Set(['mp4', 'mov', 'mkv', 'avi', 'webm']);
const PHOTO = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp']);
const extOf = (name) => name.slice(name.lastIndexOf('.') + 1).toLowerCase();
const isVideo = (f) => VIDEO.has(extOf(f.file_name));
const isMedia = (f) => isVideo(f) || PHOTO.has(extOf(f.file_name));
const timeOf = (f) => (f.modified_time ? Date.parse(f.modified_time) : 0);
const names = (files) => files.map((f) => f.file_name);
const mss = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;

let driver;
let p;
let shot;
const escape = () => driver.pressKey(Keys.Escape);
const open = (path, view) => openFresh(driver, path, view);

describe('user journeys in the real window', () => {
  // Each journey is one test; a failing one leaves a screenshot behind.
  const { server, key, journey } = sampleServerJourneys({
    seconds: 170,
    started: (session) => ({ driver, page: p, shot } = session),
  });

  journey('Search: a query lists hits and a hit plays its segment until its end', async () => {
    // A segment that ends well inside its clip, so the stop is the page's
    // doing and not the end of the file.
    const target = catalogue.segments.find((s) => s.summary.includes('yellow raincoat'));
    const file = catalogue.files.find((f) => f.file_uuid === target.file_uuid);
    await open('/search', '.search-view');
    const input = await driver.find('.search-bar input');
    await driver.click(input);
    await driver.sendKeys(input, `yellow raincoat harbour${Keys.Enter}`);
    await p.rendered('.result-card', 'hit cards');
    const cards = await driver.exec(`return [...document.querySelectorAll('.result-card')].map((c) => ({
      score: c.querySelector('.score').textContent, time: c.querySelector('.time').textContent,
      summary: c.querySelector('.summary').textContent, file: c.querySelector('.file-name').textContent }));`);
    for (const card of cards) {
      assert.match(card.score, /^\d{1,3}%$/);
      assert.match(card.time, /^\d+:\d\d - \d+:\d\d$/);
      assert.ok(card.summary.length > 0, 'a hit without summary');
    }
    assert.equal(cards[0].summary, target.summary, 'the best hit comes first');
    assert.equal(cards[0].time, `${mss(target.start_time)} - ${mss(target.end_time)}`);
    assert.equal(cards[0].file, file.file_name);
    assert.notEqual(cards[0].score, '0%');
    await shot('search');

    await driver.click(await driver.findByText('.result-card', target.summary));
    await p.rendered('.video-player-modal', 'the player');
    assert.equal(await p.text('.video-player-modal h3'), target.summary.slice(0, 60));
    assert.equal(await p.text('.time-display .range'), `(${mss(target.start_time)} - ${mss(target.end_time)})`);
    await videoPlays(p, { from: target.start_time });
    await shot('search-player');
    // Paused and played through the element itself, as its own controls and
    // the media keys do: the toggle's label follows.
    const toggle = async () => (await p.texts('.segment-controls .seg-btn'))[1];
    await driver.exec('document.querySelector(".video-player-modal video").pause()');
    await waitFor(async () => (await toggle()) === '▶ Play' || null, { what: 'the toggle to read Play' });
    await driver.exec('document.querySelector(".video-player-modal video").play()');
    await waitFor(async () => (await toggle()) === '⏸ Pause' || null, { what: 'the toggle to read Pause' });
    const stopped = await waitFor(
      async () => {
        const v = await p.video();
        return v.paused && v.currentTime >= target.end_time ? v : null;
      },
      { timeout: (target.end_time - target.start_time) * 1000 + 10_000, what: 'the stop at the segment end' },
    );
    assert.ok(!stopped.ended, 'played to the end of the file instead of stopping');
    assert.ok(stopped.currentTime < target.end_time + 0.75, `stopped late, at ${stopped.currentTime} s`);
    assert.ok(stopped.duration > target.end_time + 1, 'the clip must run past the segment');

    await escape();
    await p.gone('.video-player-modal', 'the player to close on Escape');
    assert.equal(await p.count('.result-card'), cards.length, 'the hits stay after the player closes');
  });

  journey('Library: thumbnails, count, filter and sort, whole-file play, a failed refresh', async () => {
    const files = catalogue.files;
    const newestFirst = [...files].sort((a, b) => timeOf(b) - timeOf(a));
    const videosNewestFirst = newestFirst.filter(isVideo);
    const videosByName = files.filter(isVideo).sort((a, b) => a.file_name.localeCompare(b.file_name));
    const cardNames = () => p.texts('.mp-file-card .mp-name');
    const status = () => p.text('.mp-status');

    await open('/library', '#kv-files-page');
    await waitFor(async () => (await status()) === `${files.length} files`, { what: `"${files.length} files"` });
    assert.deepEqual(await cardNames(), names(newestFirst));
    // Month headers make the grid taller than the window: the thumbnails of
    // the cards below come as the view nears them.
    await driver.exec('window.scrollTo(0, document.documentElement.scrollHeight)');
    await waitFor(
      () =>
        driver.exec(
          `const imgs = [...document.querySelectorAll('.mp-file-card img.lt-thumb')];
      return imgs.length === arguments[0] && imgs.every((i) => i.complete && i.naturalWidth > 0);`,
          [files.filter(isMedia).length],
        ),
      { what: 'every thumbnail to load' },
    );
    await driver.exec('window.scrollTo(0, 0)');
    await shot('library');

    await driver.click(await driver.findByText('.mp-toolbar .mp-radio-row', 'All Videos'));
    await waitFor(async () => assert.deepEqual(await cardNames(), names(videosNewestFirst)) ?? true, {
      what: 'the videos filter',
    });
    await driver.click(await driver.find('.mp-filter-btn'));
    // The window runs under an English desktop, so the sort reads in English.
    await driver.click(await driver.findByText('.mp-filter-pop .mp-radio-row', 'By name, A to Z'));
    await waitFor(async () => assert.deepEqual(await cardNames(), names(videosByName)) ?? true, {
      what: 'the A to Z order',
    });
    await shot('library-filtered');
    await driver.click(await driver.find('.mp-filter-btn'));
    assert.equal(await status(), `${files.length} files`, 'the count is of the whole list');

    // The catalogue's shortest clip (4 s), played through to its very end.
    const clip = files.find((f) => f.file_name === 'lecture-hall.mp4');
    const card = await driver.findByText('.mp-file-card', clip.file_name);
    await driver.click(await driver.execElement('return arguments[0].querySelector(".mp-play-btn")', [element(card)]));
    await p.rendered('.video-player-modal', 'the player');
    assert.equal(await p.text('.video-player-modal h3'), clip.file_name);
    assert.equal(await p.text('.time-display .range'), '(0:00 - 1666:39)');
    await videoPlays(p);
    await shot('library-player');
    const end = await waitFor(
      async () => {
        const v = await p.video();
        return v.ended ? v : null;
      },
      { timeout: 20_000, what: 'the whole file to play' },
    );
    assert.ok(end.currentTime >= end.duration - 0.1, `ended at ${end.currentTime} of ${end.duration} s`);
    assert.equal(await p.count('.mp-file-card.is-selected'), 0, 'the play button selected the card');
    await escape();
    await p.gone('.video-player-modal', 'the player to close on Escape');

    // The server goes away: Refresh leads to the connection screen, which
    // says what is wrong without the key, and Retry brings the Library back
    // once the server is there again.
    await server.stop();
    try {
      await driver.click(await driver.find('button[title="Refresh"]'));
      await p.rendered('.kv-connect', 'the connection screen');
      const said = await waitFor(() => p.text('.kv-connect [role="status"]'), { what: 'the diagnosis' });
      assert.match(said, /^Nothing answers at 127\.0\.0\.1:\d+ \(Connection refused\)$/);
      assert.ok(!said.includes(key), 'the diagnosis shows the API key');
      assert.match(await p.text('.gs-connection'), /^Cannot reach 127\.0\.0\.1:\d+$/);
      await shot('library-unreachable');
    } finally {
      await server.start();
    }
    await driver.click(await driver.findByText('.kv-connect button', 'Retry'));
    await p.gone('.kv-connect', 'the connection screen to go');
    await waitFor(async () => (await status()) === `${files.length} files`, {
      what: 'the Library after the server is back',
    });
  });

  journey('People: a person shows faces and traces; a trace plays above the detail', async () => {
    const person = catalogue.identities[0];
    const faces = catalogue.faces.filter((f) => f.identity_uuid === person.identity_uuid);
    const traces = catalogue.traces.filter((t) => t.identity_uuid === person.identity_uuid);
    // The trace that starts latest, so that the seek to its start shows.
    const trace = [...traces].sort((a, b) => b.first_sec - a.first_sec)[0];

    await open('/people', '.people-view');
    await p.rendered('.person-card', 'the people');
    assert.deepEqual(
      await p.texts('.person-card .name'),
      catalogue.identities.map((i) => i.name),
    );
    await driver.click(await driver.findByText('.person-card', person.name));
    await p.rendered('.detail-modal', 'the detail overlay');
    assert.equal(await p.text('.detail-box h2'), person.name);
    await waitFor(
      async () =>
        assert.deepEqual(await p.texts('.detail-content h3'), [
          `Faces (${faces.length})`,
          `Traces (${traces.length})`,
        ]) ?? true,
      { what: 'the faces and traces' },
    );
    assert.equal(await p.count('.face-thumb'), Math.min(faces.length, 20));
    assert.equal(await p.count('.trace-item'), Math.min(traces.length, 20));
    await shot('people-detail');

    await driver.click(await driver.findByText('.trace-item', `${mss(trace.first_sec)} - ${mss(trace.last_sec)}`));
    await p.rendered('.video-player-modal', 'the player');
    assert.equal(
      await p.text('.video-player-modal h3'),
      `${person.name} - ${mss(trace.first_sec)}-${mss(trace.last_sec)}`,
    );
    // Above the detail overlay: what is drawn at the video's centre and at the
    // window's corner (the backdrops) belongs to the player.
    const top =
      await driver.exec(`const v = document.querySelector('.video-player-modal video').getBoundingClientRect();
      const at = (x, y) => {
        const overlay = document.elementFromPoint(x, y)?.closest('.video-player-modal, .detail-modal');
        return overlay ? (overlay.classList.contains('video-player-modal') ? 'player' : 'detail') : '';
      };
      return { centre: at(v.left + v.width / 2, v.top + v.height / 2), corner: at(3, 3),
        detailOpen: !!document.querySelector('.detail-modal') };`);
    assert.deepEqual(top, { centre: 'player', corner: 'player', detailOpen: true });
    await videoPlays(p, { from: trace.first_sec, what: 'the trace to play from its start' });
    await shot('people-player');

    await escape();
    await p.gone('.video-player-modal', 'the player to close on Escape');
    assert.equal(await p.count('.detail-modal'), 1, 'Escape closed the detail overlay too');
    assert.equal(await p.text('.detail-box h2'), person.name);
  });

  journey('Routes: reloads keep the view; new windows and other origins are refused', async () => {
    const views = [
      ['Search', '/search', '.search-view'],
      ['Library', '/library', '#kv-files-page'],
      ['People', '/people', '.people-view'],
    ];
    await open('/people', '.people-view');
    for (const [label, path, marker] of views) {
      await driver.click(await driver.findByText('.gs-nav-item', label));
      await p.rendered(marker, `the ${label} view`);
      assert.equal(await driver.url(), origin + path);
      await driver.exec('window.__beforeReload = true');
      await driver.refresh();
      await waitFor(() => driver.exec('return !window.__beforeReload'), { what: 'the reload' });
      await p.rendered(marker, `the ${label} view after a reload`);
      assert.equal(await driver.url(), origin + path);
      assert.equal(await p.text('.gs-nav-item.active'), label);
    }

    // Each way out is tried on the same document: a marker that survives shows
    // that it was never replaced, and the bridge still answers.
    const here = `${origin}/people`;
    await open('/people', '.people-view');
    await driver.exec(
      'window.__stay = true; window.__clicks = 0; document.addEventListener("click", () => { window.__clicks += 1; }, true);',
    );
    const stays = async () =>
      (await driver.windowHandles()).length === 1 &&
      (await driver.url()) === here &&
      (await driver.exec('return window.__stay === true'));
    const link = (href, target) =>
      driver.execElement(
        `const a = document.createElement('a');
      a.href = arguments[0]; if (arguments[1]) a.target = arguments[1]; a.textContent = 'away';
      a.style.cssText = 'position:fixed;right:20px;bottom:20px;z-index:9999;padding:12px;background:#fff';
      document.querySelectorAll('a.journey-link').forEach((e) => e.remove());
      a.className = 'journey-link'; document.body.append(a); return a;`,
        [href, target],
      );
    const away = `${server.url}/`; // reachable, so only a refusal keeps the window here
    const ways = [
      ['a target="_blank" web link', () => link('https://example.com/', '_blank').then((a) => driver.click(a))],
      ['a target="_blank" link to the server', () => link(away, '_blank').then((a) => driver.click(a))],
      ['a target="_blank" link to a page route', () => link('/library', '_blank').then((a) => driver.click(a))],
      ['a plain link to another origin', () => link(away).then((a) => driver.click(a))],
      ['location.assign to another origin', () => driver.exec('location.assign(arguments[0])', [away])],
      ['window.open of another origin', () => driver.exec('window.open(arguments[0])', [away])],
    ];
    for (const [what, act] of ways) {
      const clicks = await driver.exec('return window.__clicks');
      await act();
      if (what.includes('link')) {
        await waitFor(() => driver.exec('return window.__clicks > arguments[0]', [clicks]), {
          what: `the click on ${what}`,
        });
      }
      await holds(stays, { what: `the window stays on ${here} after ${what}` });
    }
    const answer = await driver.execAsync(`const done = arguments[arguments.length - 1];
      window.__HOST_INTERNALS__.invoke('get_people', { page: 1, perPage: 1000 }).then((v) => done(v.length), (e) => done(String(e)));`);
    assert.equal(answer, catalogue.identities.length, 'the bridge still answers');
  });
});
