// Every text a person meets comes from the message catalogues. Under the
// pseudo-locale each message is wrapped in marks, so in every view and state
// any visible text or accessible name left outside the marks skipped the
// catalogues. The server's own strings (names, titles, paths) and what is
// made of numbers and units alone are allowed to stand outside.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { shownTexts, stringsOf, withoutStrings } from '../../../testing/page-texts.js';
import { browserSession, SERVER, openPage } from './support.js';
import { DATA, STATES } from './states.js';

// The page's pseudo-locale and its marks (src/i18n/index.js).
const PSEUDO_LOCALE = 'en-XA';
const PSEUDO_MARKS = ['⟦', '⟧'];

const session = browserSession();
let page;

// The texts of the page outside the marks, with where each stands, that
// hold letters beyond the server's strings, sizes in MB and month names.
async function unmarkedTexts(answers) {
  const [open, close] = PSEUDO_MARKS;
  const marked = new RegExp(`${open}[^${close}]*${close}`, 'gu');
  const allowed = stringsOf([SERVER.base_url, new URL(SERVER.base_url).host, answers]);
  const months = new Intl.DateTimeFormat(await page.evaluate(() => navigator.language), { month: 'short' });
  const monthNames = Array.from({ length: 12 }, (_, m) => months.format(new Date(2024, m, 1)));
  const found = [];
  for (const { where, text } of await page.evaluate(shownTexts)) {
    let left = withoutStrings(text.replace(marked, ' '), allowed);
    if (left === null) continue;
    left = left.replace(/\bMB\b/g, ' ');
    for (const m of monthNames) left = left.split(m).join(' ');
    // Letters of any script.
    if (/\p{L}{2,}/u.test(left)) found.push(`${where}: "${text}"`);
  }
  return [...new Set(found)];
}

describe('every text through the catalogues (pseudo-locale)', () => {
  for (const [name, path, reach, data] of STATES) {
    it(`${name}: nothing outside the marks`, async () => {
      const answers = JSON.parse(JSON.stringify(data ?? DATA));
      await page?.close();
      page = await openPage(session.browser.context, answers, { server: { ...SERVER, language: PSEUDO_LOCALE } });
      await page.goto(session.preview.baseUrl + path);
      await reach(page);
      assert.deepEqual(await unmarkedTexts(answers), []);
    });
  }
});
