import { fileKind } from './kinds.js';
import { parseModifiedTime } from './format.js';
import { initialOf, monthOfFile } from './timeline.js';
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

// A received list as the columns its filters and sorts read, worked out once
// per list: a keystroke in a filter then reads flat arrays instead of working
// out kinds and lower-case names afresh for every file. Orders are positions
// into `files`, kept per sort key once asked for.
const KIND_CODES = { other: 0, video: 1, photo: 2 };

export function fileTable(files) {
  const count = files.length;
  const kinds = new Uint8Array(count);
  const sizes = new Float64Array(count);
  const registered = new Uint8Array(count);
  for (let i = 0; i < count; i += 1) {
    const file = files[i];
    kinds[i] = KIND_CODES[fileKind(file.file_name)];
    sizes[i] = file.file_size;
    registered[i] = file.is_registered ? 1 : 0;
  }
  const nameBlocks = [];
  for (let from = 0; from < count; from += NAMES_PER_BLOCK) {
    nameBlocks.push(nameBlock(files, from, Math.min(from + NAMES_PER_BLOCK, count)));
  }
  return { files, count, nameBlocks, kinds, sizes, registered, orders: new Map() };
}

// The names the name filter reads: the lower-case names of a run of files,
// joined by line ends into one text, with where each name ends. Looking for
// a text along a few hundred long texts takes a few milliseconds at a
// million files; along a million short ones, which lie all over memory in a
// large library, it took sixty.
const NAMES_PER_BLOCK = 4096;
function nameBlock(files, from, to) {
  const lower = new Array(to - from);
  const ends = new Int32Array(to - from);
  let at = 0;
  for (let i = from; i < to; i += 1) {
    const name = files[i].file_name.toLowerCase();
    lower[i - from] = name;
    at += name.length;
    ends[i - from] = at;
    at += 1;
  }
  return { text: lower.join('\n'), first: from, ends };
}

// Which of the table's files have `query` (lower case, with no line end) in
// their name, one byte each.
export function nameHits(table, query) {
  const hits = new Uint8Array(table.count);
  if (query.includes('\n')) return hits;
  for (const { text, first, ends } of table.nameBlocks) {
    if (first >= table.count) break;
    const last = Math.min(ends.length, table.count - first);
    let k = 0;
    for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, ends[k] + 1)) {
      while (ends[k] <= at) k += 1;
      if (k >= last) break;
      hits[first + k] = 1;
    }
  }
  return hits;
}

// Each file's initial letter as a number, for the letters' sections to be
// found by comparing numbers: `codeOf(name)` gives a name's, and
// `initials` the letter each number stands for.
function initialLetters() {
  const codes = new Map();
  const initials = [];
  function codeOf(name) {
    const initial = initialOf(name);
    let code = codes.get(initial);
    if (code === undefined) {
      code = initials.push(initial) - 1;
      codes.set(initial, code);
    }
    return code;
  }
  return { codeOf, initials };
}

// A table's `initialCodes` and `initials` (see initialLetters), worked out
// the first time they are asked for; a growing table has them already.
export function initialsOf(table) {
  if (!table.initialCodes) {
    const letters = initialLetters();
    table.initialCodes = Int32Array.from(table.files, (file) => letters.codeOf(file.file_name));
    table.initials = letters.initials;
  }
  return table;
}

// A table that grows as the pieces of a list arrive: each piece's columns
// are worked out once, as it comes, and `snapshot()` hands out the table of
// what came so far without working anything out again. `since(from)`
// gives the columns the orders worker needs of the files from `from` on.
//
// Every snapshot shares the growing arrays and reads only their first
// `count` entries: a snapshot of a million files copies nothing, so showing
// the list as it grows leaves no garbage of a million entries a step, whose
// collection would stall the page for a second at a time.
export function growingTable() {
  const files = [];
  const nameBlocks = [];
  const columns = {
    kinds: new Uint8Array(1024),
    sizes: new Float64Array(1024),
    registered: new Uint8Array(1024),
    times: new Float64Array(1024),
    months: new Int32Array(1024),
    initialCodes: new Int32Array(1024),
  };
  const letters = initialLetters();
  function reserve(needed) {
    if (needed <= columns.sizes.length) return;
    const room = Math.max(needed, columns.sizes.length * 2);
    for (const [key, column] of Object.entries(columns)) {
      const grown = new column.constructor(room);
      grown.set(column.subarray(0, files.length));
      columns[key] = grown;
    }
  }
  function add(piece) {
    const from = files.length;
    reserve(from + piece.length);
    const { kinds, sizes, registered, times, months, initialCodes } = columns;
    for (let k = 0; k < piece.length; k += 1) {
      const file = piece[k];
      const i = from + k;
      files.push(file);
      kinds[i] = KIND_CODES[fileKind(file.file_name)];
      sizes[i] = file.file_size;
      registered[i] = file.is_registered ? 1 : 0;
      times[i] = parseModifiedTime(file.modified_time) ?? 0;
      months[i] = monthOfFile(file.modified_time, times[i]);
      initialCodes[i] = letters.codeOf(file.file_name);
    }
    if (piece.length > 0) nameBlocks.push(nameBlock(files, from, files.length));
  }
  function since(from) {
    const names = new Array(files.length - from);
    for (let i = from; i < files.length; i += 1) names[i - from] = files[i].file_name;
    return {
      names,
      times: columns.times.slice(from, files.length),
      sizes: columns.sizes.slice(from, files.length),
    };
  }
  function snapshot(count = files.length) {
    const n = Math.min(count, files.length);
    const part = (column) => column.subarray(0, n);
    return {
      files,
      count: n,
      nameBlocks,
      kinds: part(columns.kinds),
      sizes: part(columns.sizes),
      registered: part(columns.registered),
      times: part(columns.times),
      months: part(columns.months),
      initialCodes: part(columns.initialCodes),
      initials: letters.initials,
      orders: new Map(),
      streamed: true,
    };
  }
  return {
    add,
    since,
    snapshot,
    get count() {
      return files.length;
    },
  };
}

// The files the filters keep, in `order` (positions into the table's files).
export function pickFiles(table, order, f) {
  return Array.from(pickPositions(table, order, f), (i) => table.files[i]);
}

// The table's files at `positions`, in that order, as a list read entry by
// entry: no array of a million files is built for a keystroke. It finds a
// file's index by its id with one look along the table, and remembers the
// place it found for the next look in the same table.
let lastFound = { files: null, id: null, at: -1 };
export function filesAt(table, positions) {
  const { files, count } = table;
  function positionOf(id) {
    if (lastFound.files === files && lastFound.id === id && lastFound.at < count) return lastFound.at;
    let at = -1;
    for (let i = 0; i < count; i += 1) {
      if (files[i].file_uuid === id) {
        at = i;
        break;
      }
    }
    lastFound = { files, id, at };
    return at;
  }
  return {
    length: positions.length,
    positions,
    at: (k) => files[positions[k]],
    indexOfKey(id) {
      const at = positionOf(id);
      return at < 0 ? -1 : positions.indexOf(at);
    },
  };
}

// The same, as positions into the table's files (`order` itself when no
// filter is set: never change what this returns).
export function pickPositions(table, order, f) {
  const { kinds, sizes, registered } = table;
  // The display radio and the two kind boxes each ask for one kind; asked
  // for two different kinds, nothing passes.
  const wanted = new Set();
  if (f.displayFilter === 'video' || f.displayFilter === 'photo') wanted.add(KIND_CODES[f.displayFilter]);
  if (f.onlyVideos) wanted.add(KIND_CODES.video);
  if (f.onlyPhotos) wanted.add(KIND_CODES.photo);
  if (wanted.size > 1) return new Int32Array(0);
  const durationSet = isSet(f.minMinutes) || isSet(f.maxMinutes);
  if (durationSet) {
    wanted.add(KIND_CODES.video);
    if (wanted.size > 1) return new Int32Array(0);
  }
  const kind = wanted.size === 1 ? [...wanted][0] : -1;
  const hits = f.nameQuery ? nameHits(table, f.nameQuery.toLowerCase()) : null;
  const wantRegistered = f.onlyUnregistered === f.onlyRegistered ? -1 : Number(f.onlyRegistered);
  const least = isSet(f.minSizeMb) ? f.minSizeMb * MIB : -Infinity;
  const most = isSet(f.maxSizeMb) ? f.maxSizeMb * MIB : Infinity;
  // A video's duration is estimated from its size at a fixed rate.
  const shortest = isSet(f.minMinutes) ? f.minMinutes * 60 : -Infinity;
  const longest = isSet(f.maxMinutes) ? f.maxMinutes * 60 : Infinity;

  // With no filter set, every file is kept, in `order` itself.
  const filtering = kind >= 0 || wantRegistered >= 0 || least > -Infinity || most < Infinity || durationSet || hits;
  if (!filtering) return order;

  // The files are tested in the table's own order, where their columns lie
  // one after another, and only then picked in `order`: tested in a sorted
  // order, a million entries are read all over memory.
  const count = order.length;
  const kept = new Uint8Array(count);
  for (let i = 0; i < count; i += 1) {
    if (kind >= 0 && kinds[i] !== kind) continue;
    if (wantRegistered >= 0 && registered[i] !== wantRegistered) continue;
    if (sizes[i] < least || sizes[i] > most) continue;
    if (durationSet) {
      const seconds = sizes[i] / VIDEO_BYTES_PER_SECOND;
      if (seconds < shortest || seconds > longest) continue;
    }
    if (hits && hits[i] === 0) continue;
    kept[i] = 1;
  }
  const out = new Int32Array(count);
  let picked = 0;
  for (let k = 0; k < count; k += 1) {
    const i = order[k];
    if (kept[i] === 1) {
      out[picked] = i;
      picked += 1;
    }
  }
  return out.subarray(0, picked);
}

const deliveryOrder = (count) => Int32Array.from({ length: count }, (_, i) => i);

export function filterFiles(files, f) {
  return pickFiles(fileTable(files), deliveryOrder(files.length), f);
}

// Same ordering as String.prototype.localeCompare with no arguments, without
// building a collator for every comparison.
const collator = new Intl.Collator();

// A time that does not read as a date sorts with the empty ones, as the oldest.
function timeKeys(files) {
  return Float64Array.from(files, (file) => parseModifiedTime(file.modified_time) ?? 0);
}

// The names of a table's files, as received.
export function fileNames(table) {
  const names = new Array(table.count);
  for (let i = 0; i < table.count; i += 1) names[i] = table.files[i].file_name;
  return names;
}

// Both orders by name: the names are collated once, in one sort, and the
// other direction is turned by each name's place among the sorted names.
export function nameOrders(names) {
  const asc = deliveryOrder(names.length).sort((a, b) => collator.compare(names[a], names[b]) || a - b);
  const ranks = new Int32Array(names.length);
  for (let k = 1; k < asc.length; k += 1) {
    const same = collator.compare(names[asc[k - 1]], names[asc[k]]) === 0;
    ranks[asc[k]] = ranks[asc[k - 1]] + (same ? 0 : 1);
  }
  return { asc, desc: reversedRuns(asc, ranks) };
}

// Positions ordered by `keys`, ascending or descending; equal keys keep the
// order the host delivered them in, in both directions.
export function orderByKeys(keys, direction) {
  const sign = direction === 'asc' ? 1 : -1;
  return deliveryOrder(keys.length).sort((a, b) => sign * (keys[a] - keys[b]) || a - b);
}

// The other direction of an order by `keys`, without sorting again: its
// runs of equal keys in the opposite order, each run as it is, so that
// equal keys keep the order they came in both ways.
export function reversedRuns(order, keys) {
  const out = new Int32Array(order.length);
  let at = 0;
  for (let end = order.length; end > 0;) {
    const key = keys[order[end - 1]];
    let start = end - 1;
    while (start > 0 && keys[order[start - 1]] === key) start -= 1;
    out.set(order.subarray(start, end), at);
    at += end - start;
    end = start;
  }
  return out;
}

// The orders of `sortKeys` by the keys `keysOf(field)` gives: one sort a
// field, the other direction turned from it.
export function ordersByKeys(keysOf, sortKeys) {
  const orders = {};
  for (const field of new Set(sortKeys.map((key) => key.split('_')[0]))) {
    const wanted = sortKeys.filter((key) => key.startsWith(`${field}_`));
    if (field === 'name') {
      const { asc, desc } = nameOrders(keysOf('name'));
      for (const key of wanted) orders[key] = key.endsWith('_asc') ? asc : desc;
      continue;
    }
    const keys = keysOf(field);
    if (wanted.length === 1) {
      orders[wanted[0]] = orderByKeys(keys, wanted[0].split('_')[1]);
      continue;
    }
    const asc = orderByKeys(keys, 'asc');
    orders[`${field}_asc`] = asc;
    orders[`${field}_desc`] = reversedRuns(asc, keys);
  }
  return orders;
}

// The keys the time and size sorts compare, as flat arrays.
export function sortKeys(table, field) {
  if (field === 'size') return table.sizes;
  return (table.times ??= timeKeys(table.files));
}

// The table's order for `sortKey`, worked out once per table and key (or
// handed in, worked out elsewhere, by `adoptOrders`); both directions of a
// field are worked out at once, from one sort.
export function orderOf(table, sortKey) {
  const key = SORT_KEYS.includes(sortKey) ? sortKey : DEFAULT_SORT_KEY;
  let order = table.orders.get(key);
  if (!order) {
    const field = key.split('_')[0];
    const keysOf = (name) => (name === 'name' ? fileNames(table) : sortKeys(table, name));
    const both = ordersByKeys(keysOf, [`${field}_asc`, `${field}_desc`]);
    for (const [each, made] of Object.entries(both)) if (!table.orders.has(each)) table.orders.set(each, made);
    order = table.orders.get(key);
  }
  return order;
}

// Orders worked out off the main thread: those not worked out here meanwhile
// join the table.
export function adoptOrders(table, orders) {
  for (const [key, order] of Object.entries(orders)) {
    if (!table.orders.has(key) && order.length === table.count) table.orders.set(key, order);
  }
}

export function sortFiles(files, sortKey) {
  return Array.from(orderOf(fileTable(files), sortKey), (i) => files[i]);
}

// Whether two lists hold the same records in the same order.
const FIELDS = ['file_uuid', 'file_name', 'file_size', 'modified_time', 'is_registered'];
export function sameFiles(a, b) {
  if (a.length !== b.length) return false;
  return a.every((file, i) => FIELDS.every((field) => file[field] === b[i][field]));
}
