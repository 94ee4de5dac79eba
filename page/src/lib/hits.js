// The smart search's hits as evidence: ordered, grouped by file, and the weak
// ones held back.
import { t } from '../i18n/index.js';
import { firstChars, formatDate, formatPercent, formatTimeSpan, parseModifiedTime } from './format.js';
import { cleanSpan, orderSpans } from './spans.js';

// A hit's title: its summary's first 60 characters, else its file's name.
export function resultTitle(result) {
  if (result.summary) return firstChars(result.summary, 60);
  if (result.file_name) return result.file_name;
  return t('hits.untitled');
}

// The server's order first: it is the default, and what the others fall back on.

export const HIT_SORTS = Object.freeze([
  {
    value: 'server',
    get label() {
      return t('hits.sort.server');
    },
  },
  {
    value: 'score',
    get label() {
      return t('hits.sort.score');
    },
  },
  {
    value: 'file',
    get label() {
      return t('hits.sort.file');
    },
  },
  {
    value: 'time',
    get label() {
      return t('hits.sort.time');
    },
  },
]);

const collator = new Intl.Collator();

// A similarity as the whole percentage a hit shows.
export function scorePercent(hit) {
  const value = hit.similarity;
  return typeof value === 'number' && Number.isFinite(value) ? Math.round(value * 100) : 0;
}

const startOf = (hit) => cleanSpan(hit.start_time, hit.end_time).start;
// Hits without a file name come after the named ones.
const byFileName = (a, b) => {
  const [x, y] = [a.file_name, b.file_name];
  if (!x || !y) return (x ? 0 : 1) - (y ? 0 : 1);
  return collator.compare(x, y);
};
const byFile = (a, b) =>
  byFileName(a, b) || collator.compare(a.file_uuid ?? '', b.file_uuid ?? '') || startOf(a) - startOf(b);

// The hits in another order, a new list; hits that tie keep the server's
// order. "score": the best first. "file": by file name, then along each file.
// "time": by the date of the file, oldest first, then along each file, so
// that the hits read as the footage was taken; `fileOf(hit)` finds the file
// record, and hits whose file or date is unknown come last.
export function sortHits(hits, sort, fileOf = () => undefined) {
  const rows = hits.map((hit, index) => ({ hit, index }));
  let compare;
  if (sort === 'score') compare = (a, b) => scorePercent(b.hit) - scorePercent(a.hit);
  else if (sort === 'file') compare = (a, b) => byFile(a.hit, b.hit);
  else if (sort === 'time') {
    const dates = new Map(hits.map((hit) => [hit, dateOf(fileOf(hit))]));
    compare = (a, b) => {
      const [x, y] = [dates.get(a.hit), dates.get(b.hit)];
      if (x !== y) return x === null ? 1 : y === null ? -1 : x - y;
      return byFile(a.hit, b.hit);
    };
  } else return hits.slice();
  rows.sort((a, b) => compare(a, b) || a.index - b.index);
  return rows.map((row) => row.hit);
}

// A file's date in milliseconds, or null when the file or its date is unknown.
function dateOf(file) {
  if (!file || typeof file.modified_time !== 'string' || file.modified_time === '') return null;
  return parseModifiedTime(file.modified_time);
}

// The hits by file, in one group per file in the order of each file's first
// hit, its hits in the order given.
export function groupByFile(hits) {
  const groups = new Map();
  for (const hit of hits) {
    const fileUuid = hit.file_uuid ?? '';
    let group = groups.get(fileUuid);
    if (!group) groups.set(fileUuid, (group = { fileUuid, fileName: hit.file_name ?? '', hits: [] }));
    if (!group.fileName && hit.file_name) group.fileName = hit.file_name;
    group.hits.push(hit);
  }
  return [...groups.values()];
}

// The hits that score at least `minPercent` (as they show, rounded), and how
// many fall short.
export function applyThreshold(hits, minPercent) {
  const least = typeof minPercent === 'number' && Number.isFinite(minPercent) ? minPercent : 0;
  const shown = least > 0 ? hits.filter((hit) => scorePercent(hit) >= least) : hits;
  return { shown, hidden: hits.length - shown.length };
}

// What a hit is called on its buttons, after "Play ".
export function hitMarkLabel(hit) {
  return `${resultTitle(hit)} ${formatTimeSpan(hit.start_time, hit.end_time)} ${formatPercent(hit.similarity)}`;
}

// The marks the player shows for a hit: every hit in `hits` from its file.
export function hitMarks(hits, fileUuid) {
  return orderSpans(
    hits
      .filter((hit) => hit.file_uuid === fileUuid)
      .map((hit) => ({ ...cleanSpan(hit.start_time, hit.end_time), label: hitMarkLabel(hit) })),
  );
}

// The date a hit shows for its file: none when the file is unknown or has no
// date.
export function hitDate(file) {
  if (!file || typeof file.modified_time !== 'string' || file.modified_time === '') return '';
  return formatDate(file.modified_time);
}
