// Reviewing what the server found, in the real window against the sample
// server: a person's appearance strips, the player that marks the spans it
// was opened for and moves between them, and search hits grouped by file
// behind a score threshold. Real clicks and key presses, real playback.
//
// usage: node review.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { Keys } from '../../../testing/webdriver.mjs';
import { catalogue, openFresh, sampleServerJourneys, videoPlays, waitFor } from '../../../testing/window.mjs';

const PAGE_DOWN = '\uE00F';
const RIGHT = '\uE014';
const mss = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
const fileNamed = (uuid) => catalogue.files.find((f) => f.file_uuid === uuid).file_name;

let driver;
let p;
let shot;

// Waits until the player has stopped by itself at `end`, short of the file's end.
async function stopsAt(end, what) {
  const stopped = await waitFor(
    async () => {
      const v = await p.video();
      return v.paused && v.currentTime >= end ? v : null;
    },
    { timeout: 20_000, what },
  );
  assert.ok(!stopped.ended, `${what}: played to the end of the file`);
  assert.ok(stopped.currentTime < end + 0.75, `${what}: stopped late, at ${stopped.currentTime} s`);
  return stopped;
}

describe('reviewing what the server found', () => {
  const { journey } = sampleServerJourneys({
    seconds: 150,
    started: (session) => ({ driver, page: p, shot } = session),
  });

  journey('People: strips per file, a span played from its strip, PageDown, all appearances', async () => {
    const person = catalogue.identities[0];
    const traces = catalogue.traces.filter((t) => t.identity_uuid === person.identity_uuid);
    // A span that starts well into its file and stops short of its end.
    const trace = traces.find((t) => fileNamed(t.file_uuid) === 'garden-party.mp4');
    const label = `Play ${person.name} ${mss(trace.first_sec)} - ${mss(trace.last_sec)} ${Math.round(trace.avg_confidence * 100)}%`;

    await openFresh(driver, '/people', '.people-view');
    await driver.click(await driver.findByText('.person-card', person.name));
    await p.rendered('.detail-modal .strip', 'the appearance strips');
    // One strip per file, named after it, and measured against the file's
    // whole length once its metadata has been read.
    const files = [...new Set(traces.map((t) => t.file_uuid))].map(fileNamed);
    await waitFor(async () => (await p.texts('.strip-file')).join() === files.join(), { what: 'the file names' });
    await waitFor(async () => (await p.texts('.strip-share')).every((text) => /^\d+% of \d+:\d\d$/.test(text)), {
      what: 'every strip measured against its file',
    });
    assert.equal(await p.count('.trace-item'), traces.length, 'the list of traces stays');
    await shot('review-strips');

    const span = await driver.execElement(
      'return [...document.querySelectorAll(".strip-span")].find((b) => b.getAttribute("aria-label") === arguments[0])',
      [label],
    );
    assert.ok(span, `no strip span named ${label}`);
    await driver.click(span);
    await p.rendered('.video-player-modal .span-marks', 'the player with its marks');
    assert.equal(await p.count('.span-marks .mark'), 1);
    await videoPlays(p, { from: trace.first_sec, what: 'the span to play from its start' });
    assert.equal(await p.text('.marks-status'), 'Appearance 1 of 1');
    await shot('review-player');
    await stopsAt(trace.last_sec, 'the stop at the end of the span');

    // Back to the start of the file, where no span is, then PageDown: on to
    // the span again, played to its end.
    await driver.pressKey('0');
    await waitFor(async () => (await p.video()).currentTime < 1, { what: '0 to go to the start' });
    await waitFor(async () => (await p.text('.marks-status')) === '1 appearance', { what: 'no span at the start' });
    await driver.pressKey(PAGE_DOWN);
    await videoPlays(p, { from: trace.first_sec, what: 'PageDown to play the span' });
    assert.equal(await p.text('.marks-status'), 'Appearance 1 of 1');
    await stopsAt(trace.last_sec, 'the stop at the end of the span after PageDown');

    await driver.click(await driver.findByText('.span-marks button', 'Play all appearances'));
    await videoPlays(p, { from: trace.first_sec, what: 'all appearances to play' });
    await stopsAt(trace.last_sec, 'the stop after the last appearance');

    await driver.pressKey(Keys.Escape);
    await p.gone('.video-player-modal', 'the player to close');
    assert.equal(await p.count('.detail-modal'), 1, 'the detail stays');
  });

  journey('Search: hits grouped by file behind a threshold; the player marks the others', async () => {
    // Six hits in three files: three that share two of the five words (two
    // in the harbour, one at the market) and three that share one.
    const query = 'woman harbour market night gulls';
    const harbour = catalogue.files.find((f) => f.file_name === 'harbour-morning.mp4');
    const [raincoat, dog] = ['yellow raincoat', 'dog runs'].map((words) =>
      catalogue.segments.find((s) => s.summary.includes(words)),
    );

    await openFresh(driver, '/search', '.search-view');
    const input = await driver.find('.search-bar input');
    await driver.click(input);
    await driver.sendKeys(input, `${query}${Keys.Enter}`);
    await p.rendered('.result-card', 'hit cards');
    assert.equal(await p.count('.result-card'), 6);

    await driver.click(await driver.findByText('.hit-controls label', 'Group by file'));
    await p.rendered('.hit-group', 'the hits grouped by file');
    assert.deepEqual(await p.texts('.hit-group-name'), ['harbour-morning.mp4', 'night-market.mp4', 'garden-party.mp4']);
    await waitFor(async () => (await p.texts('.hit-group-date'))[0] === harbour.modified_time.slice(0, 10), {
      what: "the file's date",
    });

    // The slider by its arrow keys, 5 % a step, to 30 %: the hits that share
    // one word of five (20 %) fall under it.
    await driver.exec('document.querySelector(".hit-controls input[type=range]").focus()');
    for (let step = 0; step < 6; step += 1) await driver.pressKey(RIGHT);
    assert.equal(await p.text('.threshold-value'), '30%');
    await waitFor(async () => (await p.text('.hidden-note')) === 'Hiding 3 weaker hits', { what: 'the hidden count' });
    assert.deepEqual(await p.texts('.hit-group-name'), ['harbour-morning.mp4', 'night-market.mp4']);
    assert.equal(await p.count('.result-card'), 3);
    await shot('review-search');

    await driver.click(await driver.findByText('.result-card', raincoat.summary));
    await p.rendered('.video-player-modal .span-marks', 'the player with the other hit marked');
    assert.equal(await p.count('.span-marks .mark'), 2);
    await videoPlays(p, { from: raincoat.start_time, what: 'the hit to play' });
    await waitFor(async () => (await p.text('.marks-status')) === 'Hit 1 of 2', { what: 'the first hit current' });

    await driver.pressKey(PAGE_DOWN);
    await videoPlays(p, { from: dog.start_time, what: 'PageDown to play the next hit' });
    assert.equal(await p.text('.marks-status'), 'Hit 2 of 2');
    await shot('review-search-player');

    await driver.click(await driver.findByText('.span-marks button', 'Play all hits'));
    await waitFor(async () => (await p.video()).currentTime < raincoat.end_time, { what: 'Play all from the first' });
    await videoPlays(p, { from: dog.start_time, what: 'Play all on to the second hit' });
    await driver.pressKey(Keys.Escape);
    await p.gone('.video-player-modal', 'the player to close');
  });
});
