// Every view and state of the page, each as the path to open, how to reach
// the state from there, and the command answers it needs when they differ
// from the fixtures'. Shared by the checks that sweep the whole page.
import { commandAnswers } from '../../../testing/fixtures.js';
import { SERVER, connectionAnswers } from './support.js';

export const DATA = commandAnswers();

async function search(page) {
  await page.fill('.search-bar input', 'red coat');
  await page.press('.search-bar input', 'Enter');
}

// Let the overlays finish their fade-in, which axe would read as low contrast.
const settle = (page) => page.waitForTimeout(400);

export const STATES = [
  ['Search, empty', '/search', (page) => page.waitForSelector('.search-view')],
  [
    'Connection screen, no key yet',
    '/library',
    (page) => page.waitForSelector('.kv-connect'),
    { ...DATA, ...connectionAnswers(SERVER, { key_store: 'none', api_key: '' }) },
  ],
  [
    'Connection screen, an untrusted certificate',
    '/library',
    (page) => page.waitForSelector('.kv-certificate'),
    {
      ...DATA,
      get_files: {
        rejected: { message: 'Request failed: the certificate is not trusted', kind: 'untrusted_certificate' },
      },
      check_connection: {
        ok: false,
        problem: 'untrusted_certificate',
        message: 'The certificate of 127.0.0.1:3002 is not trusted: self-signed certificate',
        certificate: {
          address: '127.0.0.1:3002',
          sha256: 'AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89',
          subject: 'CN=analysis.local',
          names: ['analysis.local', '127.0.0.1'],
          issuer: 'CN=analysis.local',
          not_before: '2026-01-01',
          not_after: '2027-01-01',
        },
      },
    },
  ],
  [
    'Preferences',
    '/search',
    async (page) => {
      await page.click('.gs-connection');
      await page.waitForSelector('.kv-prefs-modal');
      await settle(page);
    },
  ],
  [
    'Search, with results',
    '/search',
    async (page) => {
      await search(page);
      await page.waitForSelector('.result-card');
    },
  ],
  [
    'Search, failed',
    '/search',
    async (page) => {
      await search(page);
      await page.waitForSelector('.no-results');
    },
    { ...DATA, search_llm_smart: undefined },
  ],
  [
    'Search, with the player',
    '/search',
    async (page) => {
      await search(page);
      await page.click('.result-card');
      await page.waitForSelector('.video-player-modal');
      await settle(page);
    },
  ],
  [
    'Search, grouped by file above a threshold',
    '/search',
    async (page) => {
      await search(page);
      await page.waitForSelector('.result-card');
      await page.check('.hit-controls input[type="checkbox"]');
      await page.fill('.hit-controls input[type="range"]', '60');
      await page.waitForSelector('.hit-group');
      await page.waitForFunction(() => document.querySelector('.hidden-note').textContent !== '');
    },
  ],
  ['Library', '/library', (page) => page.waitForSelector('.mp-file-card')],
  [
    'Library, with the filter panel',
    '/library',
    async (page) => {
      await page.waitForSelector('.mp-file-card');
      await page.click('.mp-filter-btn');
      await page.check('.mp-check-row input >> nth=2');
      await page.check('.mp-check-row input >> nth=3');
      await page.waitForSelector('.mp-empty');
    },
  ],
  [
    'Library, with the player',
    '/library',
    async (page) => {
      await page.click('.mp-play-btn');
      await page.waitForSelector('.video-player-modal');
      await settle(page);
    },
  ],
  ['People', '/people', (page) => page.waitForSelector('.person-card')],
  ['People, failed', '/people', (page) => page.waitForSelector('.people-note'), { ...DATA, get_people: undefined }],
  [
    'People, with the detail',
    '/people',
    async (page) => {
      await page.click('.person-card');
      await page.waitForSelector('.trace-item');
      await settle(page);
    },
  ],
  [
    'People, with the appearance strips and the faces least sure first',
    '/people',
    async (page) => {
      await page.click('.person-card');
      await page.waitForSelector('.strip-span');
      await page.click('.order-btn');
      await settle(page);
    },
  ],
  [
    'People, with the marked player and its list of keys',
    '/people',
    async (page) => {
      await page.click('.person-card');
      await page.click('.strip-span >> nth=1');
      await page.waitForSelector('.span-marks .mark');
      await page.click('.keys-btn');
      await page.waitForSelector('.player-keys');
      await settle(page);
    },
  ],
  [
    'People, with the player above the detail',
    '/people',
    async (page) => {
      await page.click('.person-card');
      await page.click('.trace-item');
      await page.waitForSelector('.video-player-modal');
      await settle(page);
    },
  ],
];
