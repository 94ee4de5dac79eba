import { fileKind } from './kinds.js';
import { parseModifiedTime } from './format.js';
import { keptLatest, lastAtOrBefore } from './lists.js';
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

//
// Every table reads its files the same way, whatever holds them: `fileAt(i)`
// gives the record at position i, `idAt(i)`, `nameAt(i)` and `timeAt(i)` its
// id, name and date text, and `positionOf(id, from)` the first position from
// `from` on whose file has that id (-1 for none). `source` is what the table
// reads its files from: tables with the same source hold the same files in
// the same places, as far as the shorter one goes.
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
    const names = files.slice(from, from + NAMES_PER_BLOCK).map((file) => file.file_name);
    nameBlocks.push(nameBlock(names, from));
  }
  return {
    files,
    source: files,
    count,
    nameBlocks,
    kinds,
    sizes,
    registered,
    orders: new Map(),
    fileAt: (i) => files[i],
    idAt: (i) => files[i].file_uuid,
    nameAt: (i) => files[i].file_name,
    timeAt: (i) => files[i].modified_time,
    positionOf(id, from = 0) {
      for (let i = from; i < count; i += 1) if (files[i].file_uuid === id) return i;
      return -1;
    },
  };
}

// The names the name filter reads: the lower-case names of a run of files,
// joined by line ends into one text, with where each name ends. Looking for
// a text along a few hundred long texts takes a few milliseconds at a
// million files; along a million short ones, which lie all over memory in a
// large library, it took sixty.
const NAMES_PER_BLOCK = 4096;
function nameBlock(names, first) {
  const lower = new Array(names.length);
  const ends = new Int32Array(names.length);
  let at = 0;
  for (let k = 0; k < names.length; k += 1) {
    const name = names[k].toLowerCase();
    lower[k] = name;
    at += name.length;
    ends[k] = at;
    at += 1;
  }
  return { text: lower.join('\n'), first, ends };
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

// Texts one after another in one text: `ends[k]` is where the k-th ends.
// A few thousand names as one text take a tenth of the room of as many
// texts of their own, each with its header, and the collector has one
// thing to look at instead of thousands.
export function joinedTexts(texts) {
  const ends = new Int32Array(texts.length);
  let at = 0;
  for (let k = 0; k < texts.length; k += 1) {
    at += texts[k].length;
    ends[k] = at;
  }
  return { text: texts.join(''), ends };
}
const textAt = ({ text, ends }, k) => text.slice(k === 0 ? 0 : ends[k - 1], ends[k]);

// The texts joined in `joined`, each on its own again.
export function textsOf(joined) {
  return Array.from(joined.ends, (_, k) => textAt(joined, k));
}

// Where `wanted` is, whole, among the joined texts from the k-th on: -1 if
// nowhere. A find inside one text, or across two, is passed over.
function indexOfText({ text, ends }, wanted, k = 0) {
  const from = k === 0 ? 0 : ends[k - 1];
  // (An empty text is found again at the end however far on it is looked
  // for: the look stops when it no longer moves.)
  for (let at = text.indexOf(wanted, from), last = -1; at > last; last = at, at = text.indexOf(wanted, at + 1)) {
    // The first text that ends past `at`.
    let low = k;
    let high = ends.length - 1;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (ends[mid] <= at) low = mid + 1;
      else high = mid;
    }
    const start = low === 0 ? 0 : ends[low - 1];
    if (start === at && ends[low] === at + wanted.length) return low;
  }
  return -1;
}

const asText = (value) => (typeof value === 'string' ? value : String(value ?? ''));

// How many files' records a growing table keeps made, for the cards drawn
// last: a card drawn again gets the same record, and so is not drawn anew.
const RECORDS_KEPT = 4096;

// A table that grows as the pieces of a list arrive: each piece's columns
// are worked out once, as it comes, and `snapshot()` hands out the table of
// what came so far without working anything out again. `since(from)`
// gives the columns the orders worker needs of the files from `from` on.
//
// Its files are kept as columns, not as records: the numbers in flat
// arrays, and the ids, names and date texts of each piece joined into one
// text apiece. A million records of their own took some 300 MB of the web
// process; the columns take a third of that. The record of a file is made
// when it is asked for (`fileAt`), for the cards on screen, and the latest
// few thousand are kept.
//
// Every snapshot shares the growing arrays and reads only their first
// `count` entries: a snapshot of a million files copies nothing, so showing
// the list as it grows leaves no garbage of a million entries a step, whose
// collection would stall the page for a second at a time.
export function growingTable() {
  // The pieces' texts: { first, ids, names, times }, each a joinedTexts.
  const blocks = [];
  const nameBlocks = [];
  const source = { blocks };
  let count = 0;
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
      grown.set(column.subarray(0, count));
      columns[key] = grown;
    }
  }
  function add(piece) {
    if (piece.length === 0) return;
    const from = count;
    reserve(from + piece.length);
    const { kinds, sizes, registered, times, months, initialCodes } = columns;
    const ids = new Array(piece.length);
    const names = new Array(piece.length);
    const dates = new Array(piece.length);
    for (let k = 0; k < piece.length; k += 1) {
      const file = piece[k];
      const i = from + k;
      ids[k] = asText(file.file_uuid);
      names[k] = asText(file.file_name);
      dates[k] = asText(file.modified_time);
      kinds[i] = KIND_CODES[fileKind(names[k])];
      sizes[i] = file.file_size;
      registered[i] = file.is_registered ? 1 : 0;
      times[i] = parseModifiedTime(dates[k]) ?? 0;
      months[i] = monthOfFile(dates[k], times[i]);
      initialCodes[i] = letters.codeOf(names[k]);
    }
    blocks.push({ first: from, ids: joinedTexts(ids), names: joinedTexts(names), times: joinedTexts(dates) });
    nameBlocks.push(nameBlock(names, from));
    count += piece.length;
  }
  // The block that holds position i, and i's place in it.
  function placeOf(i) {
    const block = blocks[lastAtOrBefore(blocks.length, (j) => blocks[j].first, i)];
    return [block, i - block.first];
  }
  const fileAt = keptLatest(RECORDS_KEPT, (i) => {
    const [block, k] = placeOf(i);
    return {
      file_uuid: textAt(block.ids, k),
      file_name: textAt(block.names, k),
      file_size: columns.sizes[i],
      modified_time: textAt(block.times, k),
      is_registered: columns.registered[i] === 1,
    };
  });
  const reader = (field) => (i) => {
    const [block, k] = placeOf(i);
    return textAt(block[field], k);
  };
  const idAt = reader('ids');
  const nameAt = reader('names');
  const timeAt = reader('times');
  function positionOf(id, from = 0, within = count) {
    for (const block of blocks) {
      const end = block.first + block.ids.ends.length;
      if (end <= from) continue;
      if (block.first >= within) break;
      const k = indexOfText(block.ids, id, Math.max(0, from - block.first));
      if (k !== -1) return block.first + k < within ? block.first + k : -1;
    }
    return -1;
  }
  function since(from) {
    const names = [];
    for (const block of blocks) if (block.first >= from) names.push(block.names);
    return {
      names,
      times: columns.times.slice(from, count),
      sizes: columns.sizes.slice(from, count),
    };
  }
  function snapshot(upTo = count) {
    const n = Math.min(upTo, count);
    const part = (column) => column.subarray(0, n);
    return {
      source,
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
      fileAt,
      idAt,
      nameAt,
      timeAt,
      positionOf: (id, from = 0) => positionOf(id, from, n),
    };
  }
  return {
    add,
    since,
    snapshot,
    get count() {
      return count;
    },
  };
}

// Whether two tables hold the same records in the same order. Two growing
// tables of the same answer were cut into the same pieces, and compare a
// piece's texts at a time.
export function sameTables(a, b) {
  if (a.count !== b.count) return false;
  for (let i = 0; i < a.count; i += 1) {
    if (a.sizes[i] !== b.sizes[i] || a.registered[i] !== b.registered[i]) return false;
  }
  const blocksA = a.source.blocks;
  const blocksB = b.source.blocks;
  const sameCuts =
    blocksA &&
    blocksB &&
    blocksA.length === blocksB.length &&
    blocksA.every((block, j) => block.first === blocksB[j].first);
  if (sameCuts) {
    const same = (x, y) =>
      x.text === y.text && x.ends.length === y.ends.length && x.ends.every((end, k) => end === y.ends[k]);
    return blocksA.every(
      (block, j) =>
        same(block.ids, blocksB[j].ids) && same(block.names, blocksB[j].names) && same(block.times, blocksB[j].times),
    );
  }
  for (let i = 0; i < a.count; i += 1) {
    if (a.idAt(i) !== b.idAt(i) || a.nameAt(i) !== b.nameAt(i) || a.timeAt(i) !== b.timeAt(i)) return false;
  }
  return true;
}

// The files the filters keep, in `order` (positions into the table's files).
export function pickFiles(table, order, f) {
  return Array.from(pickPositions(table, order, f), (i) => table.fileAt(i));
}

// The table's files at `positions`, in that order, as a list read entry by
// entry: no array of a million files is built for a keystroke. It finds a
// file's index by its id with one look along the table, and remembers the
// place it found for the next look in the same table.
// (A file not found is looked for again once the table has grown.)
let lastFound = { source: null, id: null, at: -1, count: 0 };
export function filesAt(table, positions) {
  const { source, count } = table;
  function positionOf(id) {
    const last = lastFound;
    if (last.source === source && last.id === id && (last.at === -1 ? last.count === count : last.at < count)) {
      return last.at;
    }
    const at = table.positionOf(id);
    lastFound = { source, id, at, count };
    return at;
  }
  return {
    length: positions.length,
    positions,
    at: (k) => table.fileAt(positions[k]),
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
  // With the name alone to test, its hits are what is kept.
  const count = order.length;
  const nameOnly = kind < 0 && wantRegistered < 0 && least === -Infinity && most === Infinity && !durationSet;
  const kept = nameOnly ? hits : new Uint8Array(count);
  for (let i = 0; i < count && !nameOnly; i += 1) {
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
  for (let i = 0; i < table.count; i += 1) names[i] = table.nameAt(i);
  return names;
}

// Each printable ASCII character's place among the collator's primary
// letters (case and accents aside), and its place among the characters of
// the same primary letter: worked out from the collator itself, once.
let asciiWeights = null;
function weightsOfAscii() {
  if (asciiWeights) return asciiWeights;
  const chars = Array.from({ length: 0x7f - 0x20 }, (_, k) => String.fromCharCode(0x20 + k));
  chars.sort((a, b) => collator.compare(a, b) || a.charCodeAt(0) - b.charCodeAt(0));
  const base = new Intl.Collator(undefined, { sensitivity: 'base' });
  asciiWeights = { primary: new Uint8Array(0x80), tertiary: new Uint8Array(0x80) };
  let group = 1;
  let within = 1;
  chars.forEach((char, k) => {
    if (k > 0 && base.compare(chars[k - 1], char) !== 0) {
      group += 1;
      within = 1;
    } else if (k > 0) within += 1;
    asciiWeights.primary[char.charCodeAt(0)] = group;
    asciiWeights.tertiary[char.charCodeAt(0)] = within;
  });
  return asciiWeights;
}

// Keys that put names of printable ASCII in the collator's order when
// compared byte by byte: a name's primary weights, a 0, then its tertiary
// weights. The key of name i is bytes[starts[i]] up to bytes[starts[i + 1]];
// a name with any other character has an empty key and is listed in
// `others`.
function collationKeys(names) {
  const { primary, tertiary } = weightsOfAscii();
  const starts = new Int32Array(names.length + 1);
  const others = [];
  let size = 0;
  for (let i = 0; i < names.length; i += 1) {
    starts[i] = size;
    const name = names[i];
    let plain = true;
    for (let k = 0; k < name.length && plain; k += 1) {
      const code = name.charCodeAt(k);
      plain = code >= 0x20 && code < 0x7f;
    }
    if (plain) size += name.length * 2 + 1;
    else others.push(i);
  }
  starts[names.length] = size;
  const bytes = new Uint8Array(size);
  for (let i = 0; i < names.length; i += 1) {
    const at = starts[i];
    // A name with no key has no room.
    if (starts[i + 1] === at) continue;
    const length = (starts[i + 1] - at - 1) / 2;
    const name = names[i];
    for (let k = 0; k < length; k += 1) {
      const code = name.charCodeAt(k);
      bytes[at + k] = primary[code];
      bytes[at + length + 1 + k] = tertiary[code];
    }
  }
  return { bytes, starts, others };
}

// Sorts `order` (positions) by their keys, ties by position: a three-way
// radix quicksort, which reads each key's bytes only as far as it differs
// from its neighbours' (names in a library share long beginnings, which
// every comparison of whole texts would read again).
function sortByKeys(order, { bytes, starts }) {
  const byteAt = (i, depth) => (starts[i] + depth < starts[i + 1] ? bytes[starts[i] + depth] : -1);
  // Whether the key of i comes after that of j, both alike before `depth`.
  const after = (i, j, depth) => {
    for (let a = starts[i] + depth, b = starts[j] + depth; ; a += 1, b += 1) {
      if (a === starts[i + 1]) return b === starts[j + 1] && i > j;
      if (b === starts[j + 1]) return true;
      if (bytes[a] !== bytes[b]) return bytes[a] > bytes[b];
    }
  };
  const swap = (a, b) => {
    const kept = order[a];
    order[a] = order[b];
    order[b] = kept;
  };
  // Runs still to sort, three numbers each: first, last, depth.
  let pending = new Int32Array(3 * 64);
  let top = 0;
  const push = (low, high, depth) => {
    if (high <= low) return;
    if (top + 3 > pending.length) {
      const grown = new Int32Array(pending.length * 2);
      grown.set(pending);
      pending = grown;
    }
    pending[top] = low;
    pending[top + 1] = high;
    pending[top + 2] = depth;
    top += 3;
  };
  push(0, order.length - 1, 0);
  while (top > 0) {
    top -= 3;
    const low = pending[top];
    const high = pending[top + 1];
    const depth = pending[top + 2];
    // A short run is sorted by insertion, its keys read from `depth` on.
    if (high - low < 12) {
      for (let k = low + 1; k <= high; k += 1) {
        const moving = order[k];
        let to = k;
        while (to > low && after(order[to - 1], moving, depth)) {
          order[to] = order[to - 1];
          to -= 1;
        }
        order[to] = moving;
      }
      continue;
    }
    const pivot = byteAt(order[(low + high) >> 1], depth);
    let lt = low;
    let gt = high;
    for (let k = low; k <= gt;) {
      const byte = byteAt(order[k], depth);
      if (byte < pivot) swap(lt++, k++);
      else if (byte > pivot) swap(k, gt--);
      else k += 1;
    }
    push(low, lt - 1, depth);
    push(gt + 1, high, depth);
    // Keys that ended together are alike: their files keep their order.
    if (pivot === -1) order.subarray(lt, gt + 1).sort();
    else push(lt, gt, depth + 1);
  }
  return order;
}

// Both orders by name: the names are collated once, in one sort, and the
// other direction is turned by each name's place among the sorted names.
//
// Most names are plain ASCII: those are sorted by their keys, many times
// quicker than by the collator, and the few others by the collator, then
// merged in. The sorted names are then walked once with the collator
// itself, as the other direction needs anyway: should any two neighbours
// be out of its order, the names are sorted again by the collator alone.
// The order given is the collator's either way.
export function nameOrders(names) {
  const byCollator = (a, b) => collator.compare(names[a], names[b]) || a - b;
  const keys = collationKeys(names);
  const plain = new Int32Array(names.length - keys.others.length);
  for (let i = 0, k = 0; i < names.length; i += 1) if (keys.starts[i + 1] > keys.starts[i]) plain[k++] = i;
  sortByKeys(plain, keys);
  const others = Int32Array.from(keys.others).sort(byCollator);
  let asc = new Int32Array(names.length);
  for (let a = 0, b = 0, k = 0; k < asc.length; k += 1) {
    const takeA = b >= others.length || (a < plain.length && byCollator(plain[a], others[b]) < 0);
    asc[k] = takeA ? plain[a++] : others[b++];
  }
  let ranks = ranksAlong(names, asc, true);
  if (!ranks) {
    asc = deliveryOrder(names.length).sort(byCollator);
    ranks = ranksAlong(names, asc, false);
  }
  return { asc, desc: reversedRuns(asc, ranks) };
}

// Each name's place among the different names along `asc`, as the collator
// tells neighbours apart; with `check`, null should any two neighbours be
// out of its order (ties by position).
function ranksAlong(names, asc, check) {
  const ranks = new Int32Array(names.length);
  for (let k = 1; k < asc.length; k += 1) {
    const step = collator.compare(names[asc[k - 1]], names[asc[k]]);
    if (check && (step > 0 || (step === 0 && asc[k - 1] > asc[k]))) return null;
    ranks[asc[k]] = ranks[asc[k - 1]] + (step === 0 ? 0 : 1);
  }
  return ranks;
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
