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
  const names = new Array(count);
  const kinds = new Uint8Array(count);
  const sizes = new Float64Array(count);
  const registered = new Uint8Array(count);
  for (let i = 0; i < count; i += 1) {
    const file = files[i];
    names[i] = file.file_name.toLowerCase();
    kinds[i] = KIND_CODES[fileKind(file.file_name)];
    sizes[i] = file.file_size;
    registered[i] = file.is_registered ? 1 : 0;
  }
  return { files, names, kinds, sizes, registered, orders: new Map() };
}

// A table that grows as the pieces of a list arrive: each piece's columns
// are worked out once, as it comes, and `snapshot()` hands out the table of
// what came so far without working anything out again. `piece(files)`
// returns the columns the orders worker needs of that piece.
export function growingTable() {
  const files = [];
  const names = [];
  const columns = {
    kinds: new Uint8Array(1024),
    sizes: new Float64Array(1024),
    registered: new Uint8Array(1024),
    times: new Float64Array(1024),
    months: new Int32Array(1024),
  };
  const initials = [];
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
    const { kinds, sizes, registered, times, months } = columns;
    const fresh = { names: new Array(piece.length), times: new Float64Array(piece.length) };
    for (let k = 0; k < piece.length; k += 1) {
      const file = piece[k];
      const i = from + k;
      files.push(file);
      names.push(file.file_name.toLowerCase());
      kinds[i] = KIND_CODES[fileKind(file.file_name)];
      sizes[i] = file.file_size;
      registered[i] = file.is_registered ? 1 : 0;
      times[i] = parseModifiedTime(file.modified_time) ?? 0;
      months[i] = monthOfFile(file.modified_time, times[i]);
      initials.push(initialOf(file.file_name));
      fresh.names[k] = file.file_name;
      fresh.times[k] = times[i];
    }
    fresh.sizes = columns.sizes.slice(from, files.length);
    return fresh;
  }
  // The name and initial columns are handed out as they are, not copied for
  // every table shown while a million files arrive: a table reads them only
  // at its own files' positions, and the entries past those belong to pieces
  // that came after it.
  function snapshot(count = files.length) {
    const n = Math.min(count, files.length);
    const part = (column) => column.subarray(0, n);
    return {
      files: n === files.length ? files.slice() : files.slice(0, n),
      names,
      kinds: part(columns.kinds),
      sizes: part(columns.sizes),
      registered: part(columns.registered),
      times: part(columns.times),
      months: part(columns.months),
      initials,
      orders: new Map(),
      streamed: true,
    };
  }
  return {
    add,
    snapshot,
    get count() {
      return files.length;
    },
  };
}

// The files the filters keep, in `order` (positions into the table's files).
export function pickFiles(table, order, f) {
  return filesAt(table, pickPositions(table, order, f));
}

// The table's files at `positions`, in that order.
export function filesAt(table, positions) {
  const out = new Array(positions.length);
  for (let k = 0; k < positions.length; k += 1) out[k] = table.files[positions[k]];
  return out;
}

// The same, as positions into the table's files.
export function pickPositions(table, order, f) {
  const { names, kinds, sizes, registered } = table;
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
  const query = f.nameQuery ? f.nameQuery.toLowerCase() : '';
  const wantRegistered = f.onlyUnregistered === f.onlyRegistered ? -1 : Number(f.onlyRegistered);
  const least = isSet(f.minSizeMb) ? f.minSizeMb * MIB : -Infinity;
  const most = isSet(f.maxSizeMb) ? f.maxSizeMb * MIB : Infinity;
  // A video's duration is estimated from its size at a fixed rate.
  const shortest = isSet(f.minMinutes) ? f.minMinutes * 60 : -Infinity;
  const longest = isSet(f.maxMinutes) ? f.maxMinutes * 60 : Infinity;

  // The files are tested in the table's own order, where their columns and
  // names lie one after another, and only then picked in `order`: tested in
  // a sorted order, a million names are read all over memory. indexOf, not
  // includes: several times faster in WebKit's engine.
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
    if (query && names[i].indexOf(query) === -1) continue;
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

// Each name's place among the sorted names: the names are collated once, and
// both name orders then compare whole numbers.
export function nameRanks(names) {
  const byName = deliveryOrder(names.length).sort((a, b) => collator.compare(names[a], names[b]) || a - b);
  const ranks = new Int32Array(names.length);
  for (let k = 1; k < byName.length; k += 1) {
    const same = collator.compare(names[byName[k - 1]], names[byName[k]]) === 0;
    ranks[byName[k]] = ranks[byName[k - 1]] + (same ? 0 : 1);
  }
  return ranks;
}

// Positions ordered by `keys`, ascending or descending; equal keys keep the
// order the host delivered them in, in both directions.
export function orderByKeys(keys, direction) {
  const sign = direction === 'asc' ? 1 : -1;
  return deliveryOrder(keys.length).sort((a, b) => sign * (keys[a] - keys[b]) || a - b);
}

// The order of the other direction, from an order by `keys`: its runs of
// equal keys in reverse, each run still in delivery order, as orderByKeys
// gives it. One pass instead of another sort.
export function flipOrder(order, keys) {
  const out = new Int32Array(order.length);
  let written = 0;
  for (let end = order.length; end > 0;) {
    let start = end - 1;
    const key = keys[order[start]];
    while (start > 0 && keys[order[start - 1]] === key) start -= 1;
    out.set(order.subarray(start, end), written);
    written += end - start;
    end = start;
  }
  return out;
}

// The keys each sort field compares, as flat arrays.
export function sortKeys(table, field) {
  if (field === 'size') return table.sizes;
  if (field === 'name') return (table.ranks ??= nameRanks(table.files.map((file) => file.file_name)));
  return (table.times ??= timeKeys(table.files));
}

// The table's order for `sortKey`, worked out once per table and key (or
// handed in, worked out elsewhere, by `adoptOrders`).
export function orderOf(table, sortKey) {
  let order = table.orders.get(sortKey);
  if (!order) {
    const [field, direction] = sortKey.split('_');
    order = orderByKeys(sortKeys(table, SORT_FIELDS.has(field) ? field : 'time'), direction);
    table.orders.set(sortKey, order);
  }
  return order;
}
const SORT_FIELDS = new Set(['time', 'size', 'name']);

// Orders worked out off the main thread: those not worked out here meanwhile
// join the table.
export function adoptOrders(table, orders) {
  for (const [key, order] of Object.entries(orders)) {
    if (!table.orders.has(key) && order.length === table.files.length) table.orders.set(key, order);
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
