import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { CATALOGUES, catalogueFor, createAppI18n, i18n, PSEUDO_LOCALE } from '../../src/i18n/index.js';
import LibraryFilterPanel from '../../src/components/LibraryFilterPanel.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { emptyFilters } from '../../src/lib/files.js';
import { statusLabel } from '../../src/lib/connection.js';

// Tests run from page/.
const SRC = resolve('src');

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(js|vue)$/.test(entry.name) ? [path] : [];
  });
}

// Every call of t() in the page, outside the module that defines it: its
// file, and its key when the key is written out. A key made at run time
// could not be checked here, so the table refuses one.
const CALL = /(?<![\w$.])t\(\s*([^,)]*)/g;
const calls = sourceFiles(SRC)
  .filter((path) => !path.startsWith(join(SRC, 'i18n')))
  .flatMap((path) =>
    [...readFileSync(path, 'utf8').matchAll(CALL)].map(([, arg]) => ({
      file: relative(SRC, path),
      key: /^'([\w.]+)'$/.exec(arg.trim())?.[1] ?? null,
      arg: arg.trim(),
    })),
  );
const usedKeys = new Set(calls.map((call) => call.key).filter(Boolean));

function flatten(messages, prefix = '') {
  return Object.entries(messages).flatMap(([name, value]) =>
    typeof value === 'string' ? [[`${prefix}${name}`, value]] : flatten(value, `${prefix}${name}.`),
  );
}

// The source text of each message, as the catalogue files hold it (what the
// page imports is compiled).
const RAW = Object.fromEntries(
  Object.keys(CATALOGUES).map((locale) => [
    locale,
    new Map(flatten(JSON.parse(readFileSync(join(SRC, 'i18n/locales', `${locale}.json`), 'utf8')))),
  ]),
);
const placeholders = (text) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map(([, name]) => name))].sort();

describe('the message catalogues', () => {
  it('are reached only by keys written out in the code', () => {
    expect(calls.length).toBeGreaterThan(50);
    expect(calls.filter((call) => call.key === null)).toEqual([]);
  });

  it.each(Object.keys(RAW))('%s holds every key the code uses, and no other', (locale) => {
    const keys = new Set(RAW[locale].keys());
    expect([...usedKeys].filter((key) => !keys.has(key))).toEqual([]);
    expect([...keys].filter((key) => !usedKeys.has(key))).toEqual([]);
  });

  it('agree on the values each message takes', () => {
    const differ = [...RAW.en].filter(([key, text]) => {
      const other = RAW['zh-TW'].get(key) ?? '';
      // The plural count may go unsaid in Chinese, which has one form.
      const without = (list) => list.filter((name) => name !== 'n');
      return without(placeholders(text)).join() !== without(placeholders(other)).join();
    });
    expect(differ).toEqual([]);
  });

  it('give English two plural forms where Chinese has one', () => {
    const forms = (text) => text.split(/(?<!\{'[^}]*)\|/).length;
    const plural = [...RAW.en].filter(([, text]) => forms(text) > 1).map(([key]) => key);
    expect(plural).toEqual(expect.arrayContaining(['library.files', 'hits.hiding', 'search.results']));
    for (const key of plural) expect([key, forms(RAW.en.get(key))]).toEqual([key, 2]);
    expect([...RAW['zh-TW']].filter(([, text]) => forms(text) > 1)).toEqual([]);
  });
});

describe('the language the page speaks', () => {
  it.each([
    ['zh-TW', 'zh-TW'],
    ['zh_TW.UTF-8', 'zh-TW'],
    ['zh_HK.UTF-8', 'zh-TW'],
    ['zh-Hant', 'zh-TW'],
    ['zh-Hant-TW', 'zh-TW'],
    ['zh_CN.UTF-8', 'en'],
    ['zh-Hans', 'en'],
    ['zh', 'en'],
    ['en_US.UTF-8', 'en'],
    ['en-GB', 'en'],
    ['fr_FR.UTF-8', 'en'],
    ['de_DE@euro', 'en'],
    ['C', 'en'],
    ['', 'en'],
    [undefined, 'en'],
    ['en-XA', PSEUDO_LOCALE],
  ])('%s gets %s', (tag, locale) => {
    expect(catalogueFor(tag)).toBe(locale);
  });

  it('counts in the plural forms of each language', () => {
    const english = createAppI18n('en').global;
    const chinese = createAppI18n('zh-TW').global;
    expect([0, 1, 2].map((n) => english.t('library.files', n))).toEqual(['0 files', '1 file', '2 files']);
    expect([1, 2].map((n) => chinese.t('library.files', n))).toEqual(['1 個檔案', '2 個檔案']);
  });

  it('wraps every message in the pseudo-locale', () => {
    const pseudo = createAppI18n('en-XA').global;
    expect(pseudo.t('status.connected', { host: 'a:1' })).toBe('⟦Connected · a:1⟧');
    expect(pseudo.t('library.files', 2)).toBe('⟦2 files⟧');
  });
});

// The texts of the Library's popover and the player's segment buttons, which
// were written in Chinese first: they stand exactly under Chinese and are
// translated under English.
describe.each([
  {
    locale: 'en',
    titles: ['Sort by', 'Filter by', 'Size', 'Video length'],
    firstSort: 'By time, newest first',
    checks: ['Unregistered', 'Registered', 'Videos only', 'Photos only'],
    placeholders: ['Min MB', 'Max MB', 'Min minutes', 'Max minutes'],
    reset: 'Clear filters',
    segment: ['⏮ Jump to start', '▶ Play', 'Jump to end ⏭'],
    status: 'Connected · 127.0.0.1:3002',
  },
  {
    locale: 'zh-TW',
    titles: ['排序方式', '過濾方式', '大小', '影片時長'],
    firstSort: '依時間・由近到遠',
    checks: ['未註冊', '已註冊', '僅顯示影片', '僅顯示照片'],
    placeholders: ['最小 MB', '最大 MB', '最小分鐘', '最大分鐘'],
    reset: '清除篩選',
    segment: ['⏮ 跳到起點', '▶ 播放', '跳到結尾 ⏭'],
    status: '已連線 · 127.0.0.1:3002',
  },
])('under $locale', (expected) => {
  let wrapper;
  afterEach(() => {
    wrapper?.unmount();
    wrapper = null;
    i18n.global.locale.value = 'en';
  });
  const speak = () => (i18n.global.locale.value = expected.locale);

  it('the popover reads in that language', () => {
    speak();
    wrapper = mount(LibraryFilterPanel, { props: { filters: emptyFilters(), sortKey: 'time_desc', open: true } });
    expect(wrapper.findAll('.mp-filter-title').map((el) => el.text())).toEqual(expected.titles);
    expect(wrapper.find('.mp-radio-row').text()).toBe(expected.firstSort);
    expect(wrapper.findAll('.mp-check-row').map((el) => el.text())).toEqual(expected.checks);
    expect(wrapper.findAll('.mp-filter-number').map((el) => el.attributes('placeholder'))).toEqual(
      expected.placeholders,
    );
    expect(wrapper.find('.mp-filter-reset').text()).toBe(expected.reset);
  });

  it("the player's segment buttons and the sidebar's status read in that language", () => {
    speak();
    wrapper = mount(VideoPlayer, { props: { fileUuid: 'f-1', startTime: 2, endTime: 6, title: 'Clip' } });
    expect(wrapper.findAll('.seg-btn').map((el) => el.text())).toEqual(expected.segment);
    expect(statusLabel('connected', 'http://127.0.0.1:3002')).toBe(expected.status);
  });
});
