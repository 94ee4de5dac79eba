// The desktop's language in the real window: run under LANG=zh_TW.UTF-8 the
// app speaks Traditional Chinese throughout, under any other locale English.
// The navigation, the Library's popover, the player's segment buttons and the
// connection screen say what the catalogue of that language says, and no
// view shows a text of the other language (the server's strings, units and
// the product name aside).
//
// usage: LANG=<locale> node language.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe } from 'node:test';
import { Keys } from '../../../testing/webdriver.mjs';
import { shownTexts, stringsOf, withoutStrings } from '../../../testing/page-texts.js';
import { catalogue, openFresh, root, sampleServerJourneys } from '../../../testing/window.mjs';

const chinese = /^zh_(TW|HK|MO)/.test(process.env.LANG ?? '');
const locale = chinese ? 'zh-TW' : 'en';
const messages = JSON.parse(readFileSync(join(root, `page/src/i18n/locales/${locale}.json`), 'utf8'));
const message = (path) => path.split('.').reduce((m, part) => m[part], messages);

// What may stand in the window whatever the language: the server's strings,
// sizes in MB, the product name, and whatever letters the catalogue of this
// language itself uses (Chinese texts name "API" and "SHA-256").
const allowed = stringsOf([catalogue, 'Kestrova Studio', 'MB']);
const ownWords = new Set();
const collect = (value) => {
  if (typeof value === 'string') for (const w of value.match(/[A-Za-z]{2,}/g) ?? []) ownWords.add(w);
  else Object.values(value).forEach(collect);
};
collect(messages);

const serverWords = new Set(allowed.flatMap((s) => s.toLowerCase().match(/[a-z]{2,}/g) ?? []));

let driver;
let p;
const open = (path, view) => openFresh(driver, path, view);

// Visible texts and accessible names, less what is allowed, that hold a
// word of the other language: Latin words under Chinese, Han characters under
// English.
async function foreignTexts() {
  const shown = await driver.exec(`return (${shownTexts})();`);
  const foreign = shown.filter(({ text }) => {
    const left = withoutStrings(text, allowed);
    if (left === null) return false;
    if (!chinese) return /\p{Script=Han}/u.test(left);
    // Names hold a server's string, cut short, inside other words.
    const fromServer = (w) => [...serverWords].some((s) => s.startsWith(w.toLowerCase()));
    return (left.match(/[A-Za-z]{2,}/g) ?? []).some((w) => !ownWords.has(w) && !fromServer(w));
  });
  return [...new Set(foreign.map(({ text }) => text))];
}

describe(`the app in ${locale}`, () => {
  const { server, journey } = sampleServerJourneys({
    seconds: 120,
    started: (session) => ({ driver, page: p } = session),
  });

  journey('the navigation, the popover, the player and the connection screen speak it', async () => {
    await open('/search', '.search-view');
    assert.deepEqual(await p.texts('.gs-nav-item span'), [
      message('nav.search'),
      message('nav.library'),
      message('nav.people'),
    ]);

    const input = await driver.find('.search-bar input');
    await driver.click(input);
    await driver.sendKeys(input, `yellow raincoat harbour${Keys.Enter}`);
    await p.rendered('.result-card', 'hit cards');
    assert.deepEqual(await foreignTexts(), [], 'the search view');
    await driver.click(await driver.find('.result-card'));
    await p.rendered('.video-player-modal .seg-btn', "the player's segment buttons");
    const buttons = await p.texts('.segment-controls .seg-btn');
    assert.equal(buttons[0], message('player.toStart'));
    assert.ok([message('player.play'), message('player.pause')].includes(buttons[1]), buttons[1]);
    assert.equal(buttons[2], message('player.toEnd'));
    assert.deepEqual(await foreignTexts(), [], 'the player');
    await driver.pressKey(Keys.Escape);

    await open('/library', '.mp-file-card');
    await driver.click(await driver.find('.mp-filter-btn'));
    await p.rendered('.mp-filter-pop.show', 'the popover');
    assert.deepEqual(await p.texts('.mp-filter-title'), [
      message('filter.sortBy'),
      message('filter.filterBy'),
      message('filter.size'),
      message('filter.duration'),
    ]);
    assert.equal(await p.text('.mp-filter-reset'), message('filter.reset'));
    assert.deepEqual(await foreignTexts(), [], 'the Library with its popover');

    await open('/people', '.person-card');
    await driver.click(await driver.find('.person-card'));
    await p.rendered('.trace-item', "the person's traces");
    assert.deepEqual(await foreignTexts(), [], 'the person detail');

    // The server goes away: the connection screen says so in the same language.
    await server.stop();
    await open('/library', '.kv-connect');
    assert.equal(await p.text('.kv-connect h1'), message('connect.title'));
    assert.deepEqual(await foreignTexts(), [], 'the connection screen');
  });
});
