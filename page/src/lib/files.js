import { fileKind } from './kinds.js';
import { parseModifiedTime } from './format.js';
import { MIB } from './units.js';

const VIDEO_BYTES_PER_SECOND = 50000000;

export const SORT_KEYS = ['time_desc', 'time_asc', 'size_desc', 'size_asc', 'name_asc', 'name_desc'];
export const DEFAULT_SORT_KEY = 'time_desc';

export function emptyFilters() {
  return {
    displayFilter: 'all',
    nameQuery: '',
    onlyUnregistered: false,
    onlyRegistered: false,
    onlyVideos: false,
    onlyPhotos: false,
    minSizeMb: null,
    maxSizeMb: null,
    minMinutes: null,
    maxMinutes: null,
  };
}

// A bound is set only when it holds a number other than 0; an empty field
// reaches us as "" or null.
function isSet(bound) {
  return typeof bound === 'number' && Number.isFinite(bound) && bound !== 0;
}

export function filterFiles(files, f) {
  let out = files.slice();
  if (f.displayFilter === 'video' || f.displayFilter === 'photo') {
    out = out.filter((file) => fileKind(file.file_name) === f.displayFilter);
  }
  if (f.nameQuery) {
    const query = f.nameQuery.toLowerCase();
    out = out.filter((file) => file.file_name.toLowerCase().includes(query));
  }
  if (f.onlyUnregistered !== f.onlyRegistered) {
    const wanted = f.onlyRegistered;
    out = out.filter((file) => file.is_registered === wanted);
  }
  if (f.onlyVideos) out = out.filter((file) => fileKind(file.file_name) === 'video');
  if (f.onlyPhotos) out = out.filter((file) => fileKind(file.file_name) === 'photo');
  if (isSet(f.minSizeMb)) out = out.filter((file) => file.file_size >= f.minSizeMb * MIB);
  if (isSet(f.maxSizeMb)) out = out.filter((file) => file.file_size <= f.maxSizeMb * MIB);
  const minSet = isSet(f.minMinutes);
  const maxSet = isSet(f.maxMinutes);
  if (minSet || maxSet) {
    out = out.filter((file) => {
      if (fileKind(file.file_name) !== 'video') return false;
      const seconds = file.file_size / VIDEO_BYTES_PER_SECOND;
      if (minSet && seconds < f.minMinutes * 60) return false;
      if (maxSet && seconds > f.maxMinutes * 60) return false;
      return true;
    });
  }
  return out;
}

// Same ordering as String.prototype.localeCompare with no arguments, without
// building a collator for every comparison.
const collator = new Intl.Collator();

// A time that does not read as a date sorts with the empty ones, as the oldest.
function timeKey(file) {
  return parseModifiedTime(file.modified_time) ?? 0;
}

const ascending = {
  time: (a, b) => a.key - b.key,
  size: (a, b) => a.file.file_size - b.file.file_size,
  name: (a, b) => collator.compare(a.file.file_name, b.file.file_name),
};

// Stable: files that compare equal keep the order the host delivered them in,
// in both directions.
export function sortFiles(files, sortKey) {
  const [field, direction] = sortKey.split('_');
  const compare = ascending[field] ?? ascending.time;
  const sign = direction === 'asc' ? 1 : -1;
  const rows = files.map((file) => ({ file, key: field === 'time' ? timeKey(file) : 0 }));
  rows.sort((a, b) => sign * compare(a, b) || 0);
  return rows.map((row) => row.file);
}

// A sortFiles that works each ordering out once per list it is given: sorting
// the same list again by a key it has seen returns the earlier result, and a
// new list (a reload) starts afresh. Filtering keeps the relative order and
// the sort is stable, so filtering a sorted list gives what sorting the
// filtered one would; a keystroke in a filter then costs no sort.
export function cachedSorter() {
  const sortedByList = new WeakMap();
  return (files, sortKey) => {
    let byKey = sortedByList.get(files);
    if (!byKey) sortedByList.set(files, (byKey = new Map()));
    let sorted = byKey.get(sortKey);
    if (!sorted) {
      sorted = sortFiles(files, sortKey);
      byKey.set(sortKey, sorted);
    }
    return sorted;
  };
}
