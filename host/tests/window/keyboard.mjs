// A keyboard-only journey in the real window, against the sample server: every
// step is a key press (Tab, the arrows, Home, Enter, Space, Escape, with Shift
// or Ctrl where a user would) or typed text, never a click, and focus comes
// back to whatever opened an overlay.
//
// usage: node keyboard.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { Keys } from '../../../testing/webdriver.mjs';
import { catalogue, openFresh, sampleServerJourneys, waitFor } from '../../../testing/window.mjs';

// WebDriver's codes for the keys that move in a grid.
const Arrow = { Right: '\uE014' };
const Control = '\uE009';

const mss = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;

let driver;
let p;
let shot;

const press = (k, modifiers) => driver.pressKey(k, modifiers);
// Whether the focused element passes `test`, a script expression over `a`
// (the focused element) and `arg`.
const focusIs = (test, arg) =>
  driver.exec(`const a = document.activeElement; const arg = arguments[0]; return !!(${test});`, [arg]);
const focusOn = (test, arg, what) => waitFor(() => focusIs(test, arg), { timeout: 5000, what });

// Presses Tab (or Shift+Tab) until the focus passes `test`; as a user would,
// without skipping ahead.
async function tabTo(test, arg, what, { back = false, most = 60 } = {}) {
  for (let i = 0; i < most; i += 1) {
    if (await focusIs(test, arg)) return;
    await press(Keys.Tab, back ? [Keys.Shift] : []);
  }
  throw new Error(`${most} presses of ${back ? 'Shift+' : ''}Tab did not reach ${what}`);
}

// A grid of cards is one tab stop; the arrow keys go from card to card.
// Presses Right until the focus passes `test`.
async function arrowTo(test, arg, what, { most = 60 } = {}) {
  for (let i = 0; i < most; i += 1) {
    if (await focusIs(test, arg)) return;
    await press(Arrow.Right);
  }
  throw new Error(`${most} presses of Right did not reach ${what}`);
}

// Presses Tab round a dialog once: every stop stays inside, and the round ends
// where it began.
async function tabRound(dialog) {
  const start = await driver.active();
  for (let i = 0; i < 40; i += 1) {
    await press(Keys.Tab);
    assert.ok(await focusIs('a.closest(arg)', dialog), `Tab ${i + 1} left ${dialog}`);
    if ((await driver.active()) === start) return;
  }
  throw new Error(`Tab did not come round ${dialog}`);
}

// Opens a route in a fresh document with the focus at its start, as after a
// page load.
async function open(path, view) {
  await openFresh(driver, path, view);
  await driver.exec('document.activeElement?.blur()');
}

async function closePlayerBackTo(test, arg, what) {
  await press(Keys.Escape);
  await p.gone('.video-player-modal', 'the player to close on Escape');
  await focusOn(test, arg, `focus back on ${what}`);
}

describe('the page from the keyboard alone', () => {
  const { journey } = sampleServerJourneys({
    seconds: 150,
    started: (session) => ({ driver, page: p, shot } = session),
  });

  journey('Search: type a query, play a hit, close it', async () => {
    const target = catalogue.segments.find((s) => s.summary.includes('yellow raincoat'));
    await open('/search', '.search-view');
    await tabTo('a.matches(".search-bar input")', null, 'the query field');
    await driver.sendKeys(await driver.active(), `yellow raincoat harbour${Keys.Enter}`);
    await p.rendered('.result-card', 'hit cards');
    await tabTo('a.matches(".result-card") && a.textContent.includes(arg)', target.summary, 'the hit');
    await press(Keys.Enter);
    await p.rendered('.video-player-modal', 'the player');
    await focusOn('a.closest(".video-player-modal")', null, 'focus in the player');
    assert.equal(await p.text('.video-player-modal h3'), target.summary.slice(0, 60));
    await shot('keyboard-search-player');
    await tabRound('.video-player-modal');
    await closePlayerBackTo('a.matches(".result-card") && a.textContent.includes(arg)', target.summary, 'the hit');
  });

  journey('People: open a person, play a trace, close both', async () => {
    const person = catalogue.identities[1];
    const traces = catalogue.traces.filter((t) => t.identity_uuid === person.identity_uuid);
    const span = `${mss(traces[0].first_sec)} - ${mss(traces[0].last_sec)}`;
    await open('/people', '.people-view');
    await p.rendered('.person-card', 'the people');
    const onCard = 'a.matches(".person-card") && a.querySelector(".name").textContent === arg';
    await tabTo('a.matches(".person-card")', null, 'the grid of people');
    await arrowTo(onCard, person.name, person.name);
    await press(Keys.Space);
    await p.rendered('.detail-modal', 'the detail overlay');
    await focusOn('a.matches(".detail-box .close-btn")', null, 'focus on the detail close button');
    assert.equal(await p.text('.detail-box h2'), person.name);
    await p.rendered('.trace-item', 'the traces');
    await tabRound('.detail-modal');

    const onRow = 'a.matches(".trace-item") && a.getAttribute("aria-label").includes(arg)';
    await tabTo(onRow, span, `the trace ${span}`);
    assert.equal(
      await driver.exec('return document.activeElement.getAttribute("aria-label")'),
      `Play ${person.name} ${span} ${Math.round(traces[0].avg_confidence * 100)}%`,
    );
    await press(Keys.Enter);
    await p.rendered('.video-player-modal', 'the player');
    await focusOn('a.closest(".video-player-modal")', null, 'focus in the player');
    assert.equal(await p.text('.video-player-modal h3'), `${person.name} - ${span.replace(' - ', '-')}`);
    await shot('keyboard-people-player');
    await closePlayerBackTo(onRow, span, 'the trace');
    assert.equal(await p.count('.detail-modal'), 1, 'Escape closed the detail overlay too');

    await tabTo('a.matches(".detail-box .close-btn")', null, 'the detail close button', { back: true });
    await press(Keys.Enter);
    await p.gone('.detail-modal', 'the detail overlay to close');
    await focusOn(onCard, person.name, `focus back on ${person.name}`);
  });

  journey('Library: the filter popover, then select and play a file', async () => {
    const clip = catalogue.files.find((f) => f.file_name === 'night-market.mp4');
    await open('/library', '#kv-files-page');
    await waitFor(async () => (await p.text('.mp-status')) === `${catalogue.files.length} files`, {
      what: 'the file count',
    });

    await tabTo('a.matches(".mp-filter-btn")', null, '☰');
    await press(Keys.Enter);
    await p.rendered('.mp-filter-pop.show', 'the filter popover');
    await press(Keys.Tab);
    await focusOn('a.closest(".mp-filter-pop")', null, 'focus in the popover');
    await press(Keys.Escape);
    await p.gone('.mp-filter-pop.show', 'the popover to close on Escape');
    await focusOn('a.matches(".mp-filter-btn")', null, 'focus back on ☰');

    const onCard =
      'a.matches(".mp-card-select") && a.closest(".mp-file-card").querySelector(".mp-name").textContent === arg';
    await tabTo('a.matches(".mp-card-select")', null, 'the grid of files');
    await arrowTo(onCard, clip.file_name, clip.file_name);
    await press(Keys.Space);
    await waitFor(() => focusIs('a.checked && a.closest(".mp-file-card").classList.contains("is-selected")'), {
      what: 'the card to be selected',
    });
    const onPlay = 'a.matches(".mp-play-btn") && a.getAttribute("aria-label") === arg';
    await press(Keys.Tab);
    await focusOn(onPlay, `Play ${clip.file_name}`, 'its play button, next after the card');
    await press(Keys.Enter);
    await p.rendered('.video-player-modal', 'the player');
    await focusOn('a.closest(".video-player-modal")', null, 'focus in the player');
    assert.equal(await p.text('.video-player-modal h3'), clip.file_name);
    await shot('keyboard-library-player');
    await closePlayerBackTo(onPlay, `Play ${clip.file_name}`, 'the play button');
    assert.equal(await p.count('.mp-file-card.is-selected'), 1, 'the selection stays');

    // Selecting as in a file manager: Shift+Right takes the next card too,
    // as a range from the card toggled last, and Shift+Space on the last card
    // takes every card between; Escape lets go; Ctrl+A takes all.
    const selected = () => p.count('.mp-file-card.is-selected');
    await press(Keys.Tab, [Keys.Shift]);
    await focusOn(onCard, clip.file_name, `back on ${clip.file_name}`);
    const place = Number(await driver.exec('return document.activeElement.closest(".mp-file-card").dataset.index'));
    assert.ok(place < catalogue.files.length - 2, `${clip.file_name} leaves two cards after it`);
    await press(Arrow.Right, [Keys.Shift]);
    await press(Arrow.Right, [Keys.Shift]);
    await waitFor(async () => (await selected()) === 3, { what: 'Shift+Right twice to select three cards' });
    await press(Keys.End);
    await press(Keys.Space, [Keys.Shift]);
    const toLast = catalogue.files.length - place;
    await waitFor(async () => (await selected()) === toLast, { what: `the ${toLast} cards to the last` });
    await press(Keys.Escape);
    await waitFor(async () => (await selected()) === 0, { what: 'Escape to clear the selection' });
    await press('a', [Control]);
    await waitFor(async () => (await selected()) === catalogue.files.length, { what: 'Ctrl+A to select every file' });
    await focusOn('a.matches(".mp-card-select")', null, 'focus still on a card');
  });
});
