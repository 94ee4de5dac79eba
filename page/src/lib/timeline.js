// The timeline of a sorted list of files: the months its files fall in, as
// runs of the list (sections), and a rail beside the grid that spaces them by
// how many files each holds. Pure functions over flat arrays: a million files
// are a few passes over typed arrays, never an object per file.
import { parseModifiedTime } from './format.js';
import { lastAtOrBefore, stepAlong } from './lists.js';

// A month as one whole number, year * 12 + (month - 1); NO_DATE for a file
// whose date is empty or cannot be read.
export const NO_DATE = -1;

const LEADING_MONTH = /^\s*([+-]?\d{4,6})-(\d{2})/;

// The month of a date text as the text itself says it: "2019-03-31T23:30:00-05:00"
// is March, wherever the desktop is. A text the sort cannot read (or an
// empty one, which it sorts with them) has no month.
export function monthOf(text) {
  const ms = parseModifiedTime(text);
  if (ms === null || text === '' || typeof text !== 'string') return NO_DATE;
  const found = LEADING_MONTH.exec(text);
  if (found) {
    const month = Number(found[2]);
    if (month >= 1 && month <= 12) return Number(found[1]) * 12 + month - 1;
  }
  const date = new Date(ms);
  return date.getUTCFullYear() * 12 + date.getUTCMonth();
}

export const yearOf = (month) => Math.floor(month / 12);

// Every file's month, in the list's own order. `times` are the time sort's
// keys of the same files, when worked out already: a text that reads as a
// date and starts "YYYY-MM" then costs a few character reads, not a parse.
export function monthKeys(files, times = null) {
  const months = new Int32Array(files.length);
  for (let i = 0; i < files.length; i += 1) months[i] = monthOfFile(files[i].modified_time, times ? times[i] : 0);
  return months;
}

// One file's month, given its date text and, when worked out already, its
// time sort key (0 for none).
export function monthOfFile(text, time = 0) {
  const quick = time !== 0 ? leadingMonth(text) : NO_DATE;
  return quick !== NO_DATE ? quick : monthOf(text);
}

const digit = (text, at) => {
  const code = text.charCodeAt(at) - 48;
  return code >= 0 && code <= 9 ? code : -100000;
};

// "YYYY-MM..." read by hand; NO_DATE when the text does not start so.
function leadingMonth(text) {
  if (typeof text !== 'string' || text.length < 7 || text.charCodeAt(4) !== 45) return NO_DATE;
  const year = digit(text, 0) * 1000 + digit(text, 1) * 100 + digit(text, 2) * 10 + digit(text, 3);
  const month = digit(text, 5) * 10 + digit(text, 6);
  if (year < 0 || month < 1 || month > 12) return NO_DATE;
  return year * 12 + month - 1;
}

// The runs of equal keys along `positions`, `keys[positions[k]]` giving
// each one's key: [{key, start, count}], in order. Consecutive files of one
// month make one section; the sort keeps a month's files together, so a
// month comes back as one run (a file whose text names another zone than
// its neighbours' may stand alone beside them). A million files take a few
// milliseconds.
export function runsAlong(positions, keys) {
  const runs = [];
  const count = positions.length;
  let start = 0;
  while (start < count) {
    const key = keys[positions[start]];
    let end = start + 1;
    while (end < count && keys[positions[end]] === key) end += 1;
    runs.push({ key, start, count: end - start });
    start = end;
  }
  return runs;
}

// How a month is named: "March 2019", "2019年3月"; a year alone: "2019".
const monthFormats = new Map();
function monthFormat(locale) {
  let format = monthFormats.get(locale);
  if (!format) {
    format = {
      month: new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long', timeZone: 'UTC' }),
      short: new Intl.DateTimeFormat(locale, { month: 'short', timeZone: 'UTC' }),
      year: new Intl.DateTimeFormat(locale, { year: 'numeric', timeZone: 'UTC' }),
    };
    monthFormats.set(locale, format);
  }
  return format;
}

const utcOf = (month) => Date.UTC(yearOf(month), month - yearOf(month) * 12, 1);

// Each name worked out once per language and month: a growing list asks for
// the same few hundred names again at every piece.
const names = new Map();
function named(kind, month, locale) {
  const key = `${kind} ${locale} ${month}`;
  let name = names.get(key);
  if (name === undefined) {
    name = monthFormat(locale)[kind].format(utcOf(month));
    names.set(key, name);
  }
  return name;
}

// The month's name, or `noDate` for the section without one.
export function monthLabel(month, locale, noDate) {
  return month === NO_DATE ? noDate : named('month', month, locale);
}

export function shortMonthLabel(month, locale) {
  return named('short', month, locale);
}

export function yearLabel(month, locale) {
  return named('year', month, locale);
}

const ASCII_UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

// The letter a name is filed under on the rail of the name sorts: its first
// character, upper-cased; digits and signs all under "#".
export function initialOf(name) {
  const text = typeof name === 'string' ? name : String(name ?? '');
  // Most names start with a plain ASCII letter or digit: no string is made.
  const code = text.charCodeAt(0);
  if (code >= 97 && code <= 122) return ASCII_UPPER[code - 97];
  if (code >= 65 && code <= 90) return ASCII_UPPER[code - 65];
  if (code >= 48 && code <= 57) return '#';
  const first = Array.from(text.trim())[0] ?? '';
  if (first === '') return '#';
  const upper = first.toLocaleUpperCase();
  return /\p{L}/u.test(upper) ? upper : '#';
}

// The rail's geometry: each section's band from `top` to `top + height`,
// its share of `length` pixels the same as its share of the files.
export function railLayout(sections, length) {
  const total = sections.reduce((sum, section) => sum + section.count, 0);
  const bands = [];
  let top = 0;
  for (const section of sections) {
    const height = total > 0 ? (section.count / total) * length : 0;
    bands.push({ top, height });
    top += height;
  }
  return bands;
}

// Which labels the rail shows: `marks` are candidates [{position, major}],
// in order of position; a major one (a year) is kept when it stands at least
// `minGap` from the last kept; a minor one (a month) only when it also keeps
// `minorGap` from the next major one and the last kept. Returns the kept
// candidates' indices.
export function spacedLabels(marks, { minGap = 14, minorGap = 28 } = {}) {
  const kept = [];
  let last = -Infinity;
  const majors = marks.filter((mark) => mark.major).map((mark) => mark.position);
  let nextMajor = 0;
  marks.forEach((mark, index) => {
    while (nextMajor < majors.length && majors[nextMajor] <= mark.position) nextMajor += 1;
    if (mark.major) {
      if (mark.position - last >= minGap) {
        kept.push(index);
        last = mark.position;
      }
      return;
    }
    const following = nextMajor < majors.length ? majors[nextMajor] : Infinity;
    if (mark.position - last >= minorGap && following - mark.position >= minorGap) {
      kept.push(index);
      last = mark.position;
    }
  });
  return kept;
}

// The section at `offset` pixels down a rail laid out by railLayout.
export function sectionAt(bands, offset) {
  return bands.length === 0 ? -1 : lastAtOrBefore(bands.length, (i) => bands[i].top, offset);
}

// Where a key moves the rail from section `index`: a month with the arrows
// (Up and Left back to the previous section in the list, Down and Right on),
// a year with Page Up and Page Down (to the section a year on in the list's
// direction, or the nearest one past it), the ends with Home and End. Null
// for a key that does not move it. `keys` are the sections' month numbers
// (NO_DATE for none) in list order.
export function railMove(key, index, keys) {
  const last = keys.length - 1;
  if (last < 0) return null;
  const stepped = stepAlong(key, index, last, { back: ['ArrowUp', 'ArrowLeft'], on: ['ArrowDown', 'ArrowRight'] });
  if (stepped !== undefined) return stepped;
  switch (key) {
    case 'PageUp':
      return yearStep(index, keys, -1);
    case 'PageDown':
      return yearStep(index, keys, 1);
    default:
      return null;
  }
}

// A year along the list from section `index`, in `step` (+1: on, -1: back):
// the first section at or past twelve months from its own, as the list runs.
function yearStep(index, keys, step) {
  const last = keys.length - 1;
  const from = keys[index];
  if (from === NO_DATE) return step > 0 ? Math.min(last, index + 1) : Math.max(0, index - 1);
  // Which way the months run along the list: newest first or oldest first.
  const dated = keys.filter((key) => key !== NO_DATE);
  const descending = dated.length > 1 && dated[0] > dated[dated.length - 1];
  const target = from + (descending ? -12 : 12) * step;
  for (let i = index + step; i >= 0 && i <= last; i += step) {
    const key = keys[i];
    if (key === NO_DATE) return i;
    const reached = descending === step > 0 ? key <= target : key >= target;
    if (reached) return i;
  }
  return step > 0 ? last : 0;
}
