// Every text a person meets comes from the message catalogues. Under the
// pseudo-locale each message is wrapped in marks, so in every view and state
// any visible text or accessible name left outside the marks skipped the
// catalogues. The server's own strings (names, titles, paths) and what is
// made of numbers and units alone are allowed to stand outside.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserSession, SERVER, openPage } from './support.js';
import { DATA, STATES } from './states.js';

// The page's pseudo-locale and its marks (src/i18n/index.js).
const PSEUDO_LOCALE = 'en-XA';
const PSEUDO_MARKS = ['⟦', '⟧'];

const session = browserSession();
let page;

// Every string the stand-in server answers with, longest first, so that a
// name inside a longer title goes with the title.
function serverStrings(data) {
  const found = new Set([SERVER.base_url, new URL(SERVER.base_url).host]);
  const walk = (value) => {
    if (typeof value === 'string' && value.trim()) found.add(value.trim());
    else if (Array.isArray(value)) value.forEach(walk);
    else if (value && typeof value === 'object') Object.values(value).forEach(walk);
  };
  walk(data);
  return [...found].sort((a, b) => b.length - a.length);
}

// The texts of the page outside the marks, with where each stands: visible
// text nodes, and the names and hints of elements (aria-label, title,
// placeholder, alt).
function unmarkedTexts([open, close, allowed]) {
  const marked = new RegExp(`${open}[^${close}]*${close}`, 'gu');
  const rest = (text) => {
    let left = text.replace(marked, ' ');
    for (const s of allowed) left = left.split(s).join(' ');
    return left;
  };
  // Letters of any script: what is left of a text once the marks, the
  // server's strings and dates are gone.
  const words = /\p{L}{2,}/u;
  const months = new Intl.DateTimeFormat(navigator.language, { month: 'short' });
  const monthNames = Array.from({ length: 12 }, (_, m) => months.format(new Date(2024, m, 1)));
  // A server's string cut short to fit (a title, a file name's extension in
  // capitals) is still the server's.
  const lowered = allowed.map((s) => s.toLowerCase());
  const fromServer = (left) => {
    const piece = left
      .replace(/[…]|\.\.\./g, '')
      .trim()
      .toLowerCase();
    return piece.length > 0 && lowered.some((s) => s.includes(piece));
  };
  const wordsIn = (text) => {
    let left = rest(text).replace(/\bMB\b/g, ' ');
    for (const m of monthNames) left = left.split(m).join(' ');
    if (!words.test(left) || fromServer(left)) return null;
    return left.trim().replace(/\s+/g, ' ');
  };
  const shown = (el) => {
    if (!el.getClientRects().length) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const where = (el) =>
    el.className && typeof el.className === 'string'
      ? `${el.tagName.toLowerCase()}.${el.className.split(' ')[0]}`
      : el.tagName.toLowerCase();
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || el.closest('script, style, [aria-hidden="true"]') || !shown(el)) continue;
    const left = wordsIn(node.textContent);
    if (left) found.push(`${where(el)}: "${node.textContent.trim()}"`);
  }
  for (const el of document.body.querySelectorAll('[aria-label], [title], [placeholder], [alt]')) {
    for (const name of ['aria-label', 'title', 'placeholder', 'alt']) {
      const value = el.getAttribute(name);
      if (value && wordsIn(value)) found.push(`${where(el)} ${name}: "${value}"`);
    }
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
      assert.deepEqual(await page.evaluate(unmarkedTexts, [...PSEUDO_MARKS, serverStrings(answers)]), []);
    });
  }
});
