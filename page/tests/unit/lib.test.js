import { describe, expect, it, vi } from 'vitest';
import {
  classifyFailure,
  hostOf,
  keyStoreText,
  linkAfter,
  offersKeyMove,
  problemField,
  sendsKeyInTheClear,
  statusLabel,
} from '../../src/lib/connection.js';
import {
  adoptOrders,
  emptyFilters,
  fileTable,
  filterFiles,
  growingTable,
  joinedTexts as joined,
  nameHits,
  nameOrders,
  orderByKeys,
  ordersByKeys,
  reversedRuns,
  orderOf,
  pickFiles,
  sameTables,
  SORT_KEYS,
  sortFiles,
  sortKeys,
} from '../../src/lib/files.js';
import { firstChars, formatDate, formatPercent, formatSize, formatTime } from '../../src/lib/format.js';
import { fileExt, fileKind } from '../../src/lib/kinds.js';
import { filterPeople, initialOf, traceTitle } from '../../src/lib/people.js';
import { resultTitle } from '../../src/lib/hits.js';
import { streamUrl, thumbnailUrl } from '../../src/lib/urls.js';

const MIB = 1048576;

describe('formatters', () => {
  it.each([
    [0, '0:00'],
    [undefined, '0:00'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
    [61.9, '1:01'],
    [65, '1:05'],
    [130, '2:10'],
    [3725, '62:05'],
    [99999, '1666:39'],
    [0.5, '0:00'],
  ])('formatTime(%s) is %s', (input, text) => {
    expect(formatTime(input)).toBe(text);
  });

  it.each([
    [0, '0.0 MB'],
    [1572864, '1.5 MB'],
    [1310720, '1.3 MB'],
    [1258291, '1.2 MB'],
    [10 * MIB, '10.0 MB'],
  ])('formatSize(%s) is %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ['2024-03-01T23:30:00-05:00', '2024-03-02'],
    ['2024-03-01T12:00:00Z', '2024-03-01'],
    ['', '1970-01-01'],
    ['yesterday-ish', '—'],
  ])('formatDate(%j) is %s', (text, date) => {
    expect(formatDate(text)).toBe(date);
  });

  it.each([
    [0.876, '88%'],
    [0.5, '50%'],
    [0.926, '93%'],
    [0, '0%'],
    [null, '0%'],
  ])('formatPercent(%s) is %s', (f, text) => {
    expect(formatPercent(f)).toBe(text);
  });

  it('cuts by characters without splitting a surrogate pair', () => {
    expect(firstChars('a'.repeat(100), 60)).toHaveLength(60);
    expect(firstChars('😀😀😀', 2)).toBe('😀😀');
  });
});

describe('kinds', () => {
  it.each([
    ['clip.mp4', 'video', 'MP4'],
    ['CLIP.MOV', 'video', 'MOV'],
    ['clip.final.mov', 'video', 'MOV'],
    ['mp4', 'video', 'MP4'],
    ['a.webm', 'video', 'WEBM'],
    ['pic.JPeG', 'photo', 'JPEG'],
    ['x.gif', 'photo', 'GIF'],
    ['notes.pdf', 'other', 'PDF'],
    ['README', 'other', 'README'],
    ['trailing.', 'other', ''],
  ])('%s is a %s with extension %j', (name, kind, ext) => {
    expect(fileKind(name)).toBe(kind);
    expect(fileExt(name)).toBe(ext);
  });
});

describe('media URLs', () => {
  const settings = { base_url: 'http://127.0.0.1:3002', api_key: 'abcde_0123' };

  // A face's own frame, or frame 30 when there is no usable frame number.
  it.each([
    [undefined, 'frame=30'],
    [0, 'frame=0'],
    [96, 'frame=96'],
    [null, 'frame=30'],
    [-1, 'frame=30'],
    [NaN, 'frame=30'],
    ['12', 'frame=30'],
  ])('builds the thumbnail URL for frame %j with the key first and %s', (frame, query) => {
    expect(thumbnailUrl(settings, 'u-1', frame)).toBe(
      `http://127.0.0.1:3002/api/v1/file/u-1/thumbnail?api_key=abcde_0123&${query}`,
    );
  });

  it.each([
    [0, 99999, 'start_time=0&end_time=99999'],
    [12.5, 30, 'start_time=12.5&end_time=30'],
    [undefined, undefined, 'start_time=0&end_time=99999'],
  ])('stream URL for %s..%s carries %s', (start, end, query) => {
    expect(streamUrl(settings, 'u-1', start, end)).toBe(
      `http://127.0.0.1:3002/api/v1/file/u-1/video?api_key=abcde_0123&${query}`,
    );
  });

  // The host's command tests hold the same table: both sides put a key into
  // a URL the same way (docs/architecture.md, "The key in URLs").
  it.each([
    ['kestr_0123456789abcdef_1700000000_cafef00d', 'kestr_0123456789abcdef_1700000000_cafef00d'],
    ['a+b', 'a%2Bb'],
    ['k&api_key=other', 'k%26api_key%3Dother'],
    ['100%', '100%25'],
    ['%41', '%2541'],
    ['a/b?c#d', 'a%2Fb%3Fc%23d'],
    ['two words', 'two%20words'],
    ['cl\u00e9 \u732b', 'cl%C3%A9%20%E7%8C%AB'],
    ['-._~', '-._~'],
    ["!*'()", '%21%2A%27%28%29'],
  ])('the key %j arrives at the server unchanged', (key, inUrl) => {
    for (const url of [
      thumbnailUrl({ ...settings, api_key: key }, 'u'),
      streamUrl({ ...settings, api_key: key }, 'u'),
    ]) {
      // The web view's URL parser has nothing to rewrite: what is built is sent.
      expect(new URL(url).href).toBe(url);
      const query = new URL(url).search.slice(1);
      expect(query.split('&')[0]).toBe(`api_key=${inUrl}`);
      // A server that takes "+" for a space and one that does not read the same key.
      expect(new URLSearchParams(query).getAll('api_key')).toEqual([key]);
      expect(decodeURIComponent(query.split('&')[0].slice('api_key='.length))).toBe(key);
    }
  });

  it('keeps an odd file id to one path segment and the query intact', () => {
    const url = streamUrl({ base_url: 'http://h', api_key: 'k&x=1' }, 'a/b?c#d', 0, 1);
    expect(url).toBe('http://h/api/v1/file/a%2Fb%3Fc%23d/video?api_key=k%26x%3D1&start_time=0&end_time=1');
  });
});

const file = (name, { size = 0, time = '', reg = false, id = name } = {}) => ({
  file_uuid: id,
  file_name: name,
  file_size: size,
  modified_time: time,
  is_registered: reg,
});

describe('filterFiles', () => {
  const files = [
    file('clip.mp4', { size: 1_000_000_000 }),
    file('big.mov', { size: 3_000_000_000, reg: true }),
    file('mp4', { size: 5 * MIB }),
    file('photo.JPG', { size: 2 * MIB, reg: true }),
    file('notes.pdf', { size: MIB }),
  ];
  const names = (list) => list.map((f) => f.file_name);

  it.each([
    ['nothing set', {}, ['clip.mp4', 'big.mov', 'mp4', 'photo.JPG', 'notes.pdf']],
    ['display video', { displayFilter: 'video' }, ['clip.mp4', 'big.mov', 'mp4']],
    ['display photo', { displayFilter: 'photo' }, ['photo.JPG']],
    ['name, any case', { nameQuery: 'MP4' }, ['clip.mp4', 'mp4']],
    ['name is not trimmed', { nameQuery: ' mp4' }, []],
    ['name with another filter', { nameQuery: 'O', onlyRegistered: true }, ['big.mov', 'photo.JPG']],
    ['only unregistered', { onlyUnregistered: true }, ['clip.mp4', 'mp4', 'notes.pdf']],
    ['only registered', { onlyRegistered: true }, ['big.mov', 'photo.JPG']],
    [
      'both registration boxes',
      { onlyRegistered: true, onlyUnregistered: true },
      ['clip.mp4', 'big.mov', 'mp4', 'photo.JPG', 'notes.pdf'],
    ],
    ['videos and photos together', { onlyVideos: true, onlyPhotos: true }, []],
    ['max size 0 is no bound', { maxSizeMb: 0 }, ['clip.mp4', 'big.mov', 'mp4', 'photo.JPG', 'notes.pdf']],
    [
      'empty bound is no bound',
      { minSizeMb: '', maxSizeMb: null },
      ['clip.mp4', 'big.mov', 'mp4', 'photo.JPG', 'notes.pdf'],
    ],
    ['size range in MB, inclusive', { minSizeMb: 2, maxSizeMb: 5 }, ['mp4', 'photo.JPG']],
    ['min 1 minute drops a 20 s estimate and every non-video', { minMinutes: 1 }, ['big.mov']],
    ['max duration alone drops long videos and non-videos', { maxMinutes: 0.5 }, ['clip.mp4', 'mp4']],
  ])('%s', (_, overrides, expected) => {
    expect(names(filterFiles(files, { ...emptyFilters(), ...overrides }))).toEqual(expected);
  });

  it('does not change the list it was given', () => {
    const copy = files.slice();
    filterFiles(files, { ...emptyFilters(), displayFilter: 'video' });
    expect(files).toEqual(copy);
  });
});

describe('sortFiles', () => {
  // Delivery order a..f; pairs with equal keys show whether the sort is stable.
  const files = [
    file('b.mp4', { id: 'a', size: 10, time: '2024-01-02T00:00:00Z' }),
    file('A.mp4', { id: 'b', size: 30, time: '' }),
    file('c.mp4', { id: 'c', size: 10, time: '2024-01-02T00:00:00Z' }),
    file('a.mp4', { id: 'd', size: 20, time: 'not a date' }),
    file('e.mp4', { id: 'e', size: 30, time: '2023-05-01T00:00:00+02:00' }),
    file('b.mp4', { id: 'f', size: 5, time: '2025-01-01T00:00:00Z' }),
  ];
  const ids = (list) => list.map((f) => f.file_uuid).join('');

  it.each([
    ['time_desc', 'face' + 'bd'],
    ['time_asc', 'bdeacf'],
    ['size_desc', 'bedacf'],
    ['size_asc', 'facdbe'],
  ])('%s orders %s', (key, expected) => {
    expect(ids(sortFiles(files, key))).toBe(expected);
  });

  it('sorts names with the locale comparison, ties in delivery order both ways', () => {
    const asc = sortFiles(files, 'name_asc').map((f) => f.file_name);
    expect(asc).toEqual([...files.map((f) => f.file_name)].sort((x, y) => x.localeCompare(y)));
    const tiedAsc = sortFiles(files, 'name_asc')
      .filter((f) => f.file_name === 'b.mp4')
      .map((f) => f.file_uuid);
    const tiedDesc = sortFiles(files, 'name_desc')
      .filter((f) => f.file_name === 'b.mp4')
      .map((f) => f.file_uuid);
    expect(tiedAsc).toEqual(['a', 'f']);
    expect(tiedDesc).toEqual(['a', 'f']);
    expect(sortFiles(files, 'name_desc')[0].file_name).toBe('e.mp4');
  });

  // Plain ASCII names go by keys worked out from the collator, the others
  // by the collator; both orders must be the collator's own.
  it.each([
    ['case, digits and marks', ['b', 'B', 'a', 'A', '_x', '-x', ' x', 'x1', 'x10', 'x2', 'X', 'x', '.', '~', '']],
    ['beginnings held in common', ['IMG_0010.JPG', 'IMG_001.JPG', 'IMG_0010.jpg', 'img_0010.JPG', 'IMG_00100.JPG']],
    ['names beyond ASCII among the rest', ['étude.mp4', 'Etude.mp4', 'etude.mp4', 'zebra', '家.jpg', 'a\tb', 'ab']],
    [
      'long runs of the same, in any case',
      Array.from(
        { length: 200 },
        (_, i) => `${'Ss'[i % 2]}can_${String((i * 37) % 50).padStart(3, '0')}.${i % 3 ? 'jpg' : 'JPG'}`,
      ),
    ],
  ])('orders names as the collator does: %s', (_, names) => {
    const collator = new Intl.Collator();
    const positions = names.map((__, i) => i);
    const { asc, desc } = nameOrders(names);
    expect(Array.from(asc)).toEqual([...positions].sort((a, b) => collator.compare(names[a], names[b]) || a - b));
    const wanted = [...positions].sort((a, b) => collator.compare(names[b], names[a]) || a - b);
    expect(Array.from(desc)).toEqual(wanted);
  });

  // The orders worker sorts each field once and flips it for the other direction.
  it.each([
    ['runs of ties', [3, 1, 3, 2, 1, 3]],
    ['all equal', [7, 7, 7]],
    ['all different', [5, 4, 9, 1]],
    ['empty', []],
  ])('a flipped order is the sort of the other direction (%s)', (_, values) => {
    const keys = Float64Array.from(values);
    for (const [from, to] of [
      ['asc', 'desc'],
      ['desc', 'asc'],
    ]) {
      expect(Array.from(reversedRuns(orderByKeys(keys, from), keys))).toEqual(Array.from(orderByKeys(keys, to)));
    }
  });
});

describe('fileTable', () => {
  const files = [
    file('b.mp4', { id: 'a', size: 10, time: '2024-01-02T00:00:00Z', reg: true }),
    file('A.png', { id: 'b', size: 30, time: '' }),
    file('c.mp4', { id: 'c', size: 10, time: '2024-01-02T00:00:00Z' }),
    file('a.mp4', { id: 'd', size: 20, time: 'not a date', reg: true }),
    file('b.mp4', { id: 'e', size: 5, time: '2025-01-01T00:00:00Z' }),
  ];
  const ids = (list) => list.map((f) => f.file_uuid).join('');
  const inOrder = (table, key) => Array.from(orderOf(table, key), (i) => table.files[i]);

  it('works each order out once per list, and switching back returns the earlier one', () => {
    const table = fileTable(files);
    const byName = orderOf(table, 'name_asc');
    expect(ids(inOrder(table, 'name_asc'))).toBe(ids(sortFiles(files, 'name_asc')));
    expect(ids(inOrder(table, 'size_desc'))).toBe(ids(sortFiles(files, 'size_desc')));
    expect(orderOf(table, 'name_asc')).toBe(byName);
    expect(files.map((f) => f.file_uuid).join('')).toBe('abcde');
  });

  it('sorts a reloaded list afresh, even for a key seen before', () => {
    orderOf(fileTable(files), 'size_asc');
    const reloaded = [file('z.mp4', { id: 'z', size: 1 }), ...files.slice(1)];
    expect(inOrder(fileTable(reloaded), 'size_asc')[0].file_uuid).toBe('z');
  });

  it('takes the orders a worker works out, each as the table would have', async () => {
    const posted = [];
    vi.spyOn(self, 'postMessage').mockImplementation((message) => posted.push(message));
    await import('../../src/lib/orders.worker.js');
    const table = fileTable(files);
    self.onmessage({
      data: {
        id: 1,
        names: files.map((f) => f.file_name),
        times: Float64Array.from(sortKeys(table, 'time')),
        sizes: Float64Array.from(table.sizes),
      },
    });
    const adopted = fileTable(files);
    const mine = orderOf(adopted, 'size_asc');
    adoptOrders(adopted, posted[0].orders);
    // An order already worked out stays; one of another list's length is refused.
    expect(orderOf(adopted, 'size_asc')).toBe(mine);
    adoptOrders(adopted, { time_asc: new Int32Array(2) });
    for (const key of SORT_KEYS) expect(ids(inOrder(adopted, key))).toBe(ids(sortFiles(files, key)));
    expect(orderOf(adopted, 'name_desc')).toBe(posted[0].orders.name_desc);
  });

  it('works out the orders of a list that streams in as a whole sort would, whatever key is asked meanwhile', async () => {
    const posted = [];
    vi.spyOn(self, 'postMessage').mockImplementation((message) => posted.push(message));
    await import('../../src/lib/orders.worker.js');
    // Ties within and across pieces, in both keys.
    const times = [5, 3, 5, 1, 3, 5, 2, 3, 1, 4];
    const sizes = [2, 2, 1, 3, 1, 2, 3, 1, 2, 3];
    const names = times.map((t, i) => `n${(i * 3) % 4}`);
    const pieces = [
      [0, 3],
      [3, 4],
      [4, 8],
      [8, 10],
    ];
    const asked = ['time_desc', 'time_desc', 'size_asc', 'size_asc'];
    pieces.forEach(([from, to], p) => {
      self.onmessage({
        data: {
          id: 0,
          append: {
            names: [joined(names.slice(from, to))],
            times: Float64Array.from(times.slice(from, to)),
            sizes: Float64Array.from(sizes.slice(from, to)),
          },
          order: { count: to, sortKeys: [asked[p]] },
        },
      });
      const keys = Float64Array.from((asked[p].startsWith('time') ? times : sizes).slice(0, to));
      expect(Array.from(posted.at(-1).orders[asked[p]])).toEqual(Array.from(orderByKeys(keys, asked[p].split('_')[1])));
    });
    self.onmessage({
      data: { id: 0, append: null, order: { count: 10, sortKeys: SORT_KEYS.filter((k) => k !== 'size_asc') } },
    });
    const whole = fileTable(
      names.map((name, i) =>
        file(name, { id: String(i), size: sizes[i], time: new Date(times[i] * 1000).toISOString() }),
      ),
    );
    for (const key of SORT_KEYS.filter((k) => k !== 'size_asc')) {
      expect(Array.from(posted.at(-1).orders[key]), key).toEqual(Array.from(orderOf(whole, key)));
    }
  });

  it.each(SORT_KEYS)('filtering the %s order gives what sorting the filtered list would', (key) => {
    const filters = { ...emptyFilters(), nameQuery: 'mp4' }; // keeps the tied pairs a/c and a/e
    const table = fileTable(files);
    expect(ids(pickFiles(table, orderOf(table, key), filters))).toBe(ids(sortFiles(filterFiles(files, filters), key)));
  });
});

describe('orders by keys', () => {
  // Both directions of a field come from one sort; equal keys keep the
  // order they came in, either way.
  it.each([
    ['numbers', { size: [2, 1, 2, 1, 3] }, 'size', [1, 3, 0, 2, 4], [4, 0, 2, 1, 3]],
    ['names', { name: ['b', 'a', 'b', 'a'] }, 'name', [1, 3, 0, 2], [0, 2, 1, 3]],
    ['names by the collator', { name: ['é', 'f', 'e', 'E'] }, 'name', [2, 3, 0, 1], [1, 0, 3, 2]],
  ])('%s', (_, keys, field, asc, desc) => {
    const orders = ordersByKeys((name) => keys[name], [`${field}_asc`, `${field}_desc`]);
    expect([...orders[`${field}_asc`]]).toEqual(asc);
    expect([...orders[`${field}_desc`]]).toEqual(desc);
    expect([...ordersByKeys((name) => keys[name], [`${field}_desc`])[`${field}_desc`]]).toEqual(desc);
  });
});

describe('the name filter', () => {
  const named = (...names) => names.map((file_name, i) => ({ file_uuid: `u${i}`, file_name, file_size: 1 }));
  const hitsOf = (table, query) => [...nameHits(table, query)].flatMap((hit, i) => (hit ? [i] : []));

  // 4,096 names a block: the file at 4,095 ends one, 4,096 starts the next.
  const many = named(
    ...Array.from({ length: 5000 }, (_, i) => (i === 4095 ? 'EndOf.JPG' : i === 4096 ? 'jpg_start' : `f${i}.mp4`)),
  );
  it.each([
    ['at the end of a block and the start of the next', many, 'jpg', [4095, 4096]],
    ["in any case, at a name's very start and end", named('Ab.JPG', 'xab', 'b'), 'ab', [0, 1]],
    ['never across two names', named('ab', 'cd'), 'bc', []],
    ['never across a line end a query cannot hold', named('ab', 'cd'), 'b\nc', []],
    ['a name more than once counts once', named('aaaa', 'a'), 'a', [0, 1]],
  ])('finds a text %s', (_, files, query, found) => {
    expect(hitsOf(fileTable(files), query)).toEqual(found);
  });

  it('reads no further than a snapshot of a growing table holds', () => {
    const growing = growingTable();
    growing.add(named('a1', 'b1'));
    const early = growing.snapshot();
    growing.add(named('a2', 'a3'));
    expect(hitsOf(early, 'a')).toEqual([0]);
    expect(hitsOf(growing.snapshot(), 'a')).toEqual([0, 2, 3]);
  });
});

describe('growingTable', () => {
  // Ids of differing lengths that run into one another once joined; names
  // with a line end and with letters beyond Latin-1.
  const files = [
    file('IMG_1.JPG', { id: 'ab', size: 3, time: '2020-01-02T03:04:05Z', reg: true }),
    file('Ünïcode 家.mp4', { id: 'b', size: 1.5e9 }),
    file('two\nlines.pdf', { id: 'abc', time: 'not a date' }),
    file('', { id: 'a', size: 0, time: '1999-12-31T23:59:59Z' }),
    file('again.jpg', { id: 'ab', size: 7 }),
  ];
  const grown = (...cuts) => {
    const table = growingTable();
    let from = 0;
    for (const to of [...cuts, files.length]) {
      table.add(files.slice(from, to));
      from = to;
    }
    return table;
  };

  it('gives back every record as it came, the same object while it is kept', () => {
    const table = grown(2, 2, 3).snapshot();
    expect(table.count).toBe(5);
    files.forEach((record, i) => {
      expect(table.fileAt(i)).toEqual(record);
      expect([table.idAt(i), table.nameAt(i), table.timeAt(i)]).toEqual([
        record.file_uuid,
        record.file_name,
        record.modified_time,
      ]);
    });
    expect(table.fileAt(1)).toBe(table.fileAt(1));
  });

  it.each([
    ['an id that is one of the joined ones', 'b', 0, 1],
    ['an id that another starts with', 'a', 0, 3],
    ['the first of an id held twice', 'ab', 0, 0],
    ['the next one from a later place', 'ab', 1, 4],
    ['never an id across two', 'bab', 0, -1],
    ['never a part of an id', 'bc', 0, -1],
    ['no empty id where there is none', '', 0, -1],
  ])('finds %s', (_, id, from, at) => {
    expect(grown(1, 3).snapshot().positionOf(id, from)).toBe(at);
    expect(grown().snapshot().positionOf(id, from)).toBe(at);
  });

  it('finds no further than a snapshot holds', () => {
    const table = grown(2);
    expect(table.snapshot(4).positionOf('ab', 1)).toBe(-1);
    expect(table.snapshot(5).positionOf('ab', 1)).toBe(4);
  });

  it.each([
    ['the same answer in the same pieces', () => grown(2), true],
    ['the same answer in other pieces', () => grown(1, 4), true],
    ['a name changed', () => fileTable(files.map((f, i) => (i === 2 ? { ...f, file_name: 'x' } : f))), false],
    ['a size changed', () => fileTable(files.map((f, i) => (i === 4 ? { ...f, file_size: 8 } : f))), false],
    ['a file fewer', () => fileTable(files.slice(1)), false],
  ])('compares tables: %s', (_, other, same) => {
    const made = other();
    expect(sameTables(grown(2).snapshot(), made.snapshot ? made.snapshot() : made)).toBe(same);
  });
});

describe('people helpers', () => {
  const people = [{ name: 'Alice' }, { name: 'Bob' }, { name: 'Sal' }];

  it('filters names by substring in any case, keeping order', () => {
    expect(filterPeople(people, 'AL').map((p) => p.name)).toEqual(['Alice', 'Sal']);
    expect(filterPeople(people, '')).toBe(people);
  });

  it.each([
    ['alice', 'A'],
    ['', '?'],
    ['ödön', 'Ö'],
    ['😀x', '😀'],
  ])('initial of %j is %s', (name, initial) => {
    expect(initialOf(name)).toBe(initial);
  });

  it('titles a trace with its span', () => {
    expect(traceTitle('Alice', { first_sec: 65, last_sec: 130 })).toBe('Alice - 1:05-2:10');
  });

  it.each([
    [{ summary: 's'.repeat(100), file_name: 'f.mp4' }, 's'.repeat(60)],
    [{ summary: '', file_name: 'f.mp4' }, 'f.mp4'],
    [{ summary: '', file_name: null }, 'Video'],
    [{ summary: '', file_name: '' }, 'Video'],
  ])('titles a search hit %#', (result, title) => {
    expect(resultTitle(result)).toBe(title);
  });
});

describe('connection', () => {
  // A host call's failure: its text, and the kind the host names beside it.
  const typed = (kind, text = 'Request failed: …') => Object.assign(new Error(text), { kind });
  it.each([
    [typed('unreachable'), 'unreachable'],
    [typed('unknown_host'), 'unknown_host'],
    [typed('refused_key'), 'refused_key'],
    [typed('timeout'), 'timeout'],
    [typed('gateway_error'), 'gateway_error'],
    [typed('proxy_login'), 'proxy_login'],
    [typed('web_page'), 'web_page'],
    [typed('server_error'), null],
    [typed('no_answer'), null],
    [typed('bad_answer', 'Parse failed: unexpected end of input'), null],
    [typed('invalid_args', 'invalid args `pageSize` for command `get_files`: expected a number'), null],
    [typed('not_found', 'Command get_filez not found'), null],
    // The wording alone decides nothing.
    ['Request failed: cannot connect to the server: Connection refused', null],
    [new Error('Request failed: the server did not answer within 10 s'), null],
    [undefined, null],
  ])('a view failure %j is a connection problem: %s', (failure, problem) => {
    expect(classifyFailure(failure)).toBe(problem);
  });

  const ok = (value) => ({ ok: true, value });
  const failed = (error) => ({ ok: false, error });
  it.each([
    ['get_files', ok([]), 'connected'],
    ['search_llm_smart', failed(typed('timeout')), 'timeout'],
    ['get_faces', failed(typed('refused_key', 'Request failed: the server answered 401 Unauthorized')), 'refused_key'],
    ['get_people', failed(typed('server_error')), null],
    ['get_traces', failed(typed('bad_answer', 'Parse failed: bad json')), null],
    ['check_connection', ok({ ok: true }), 'connected'],
    ['check_connection', ok({ ok: false, problem: 'unreachable', message: 'm' }), 'unreachable'],
    ['check_connection', ok({ ok: false, problem: 'bad_answer', message: 'm' }), null],
    ['check_connection', ok({ ok: false, problem: 'gateway_error', message: 'm' }), 'gateway_error'],
    ['check_connection', ok({ ok: false, problem: 'proxy_login', message: 'm' }), 'proxy_login'],
    ['check_connection', ok({ ok: false, problem: 'web_page', message: 'm' }), 'web_page'],
    ['check_connection', failed('Command check_connection not found'), null],
    ['save_connection', ok({ ok: true, connection: {} }), 'connected'],
    // A failed save tried settings that are not in use.
    ['save_connection', ok({ ok: false, problem: 'unreachable', message: 'm' }), null],
    ['get_connection', ok({ key_store: 'none' }), null],
    ['move_key_to_keyring', ok({ ok: true }), null],
  ])('%s settling as %j says the link is %s', (name, outcome, link) => {
    expect(linkAfter(name, outcome)).toBe(link);
  });

  it.each([
    ['connected', 'http://127.0.0.1:3002', 'Connected · 127.0.0.1:3002'],
    ['unreachable', 'http://10.0.0.5:4000/', 'Cannot reach 10.0.0.5:4000'],
    ['unknown_host', 'https://analysis.example', 'Cannot reach analysis.example'],
    ['refused_key', 'http://127.0.0.1:3002', 'Key refused'],
    ['timeout', 'http://analysis.local:3002', 'No answer from analysis.local:3002'],
    ['gateway_error', 'https://analysis.example', 'No server behind the proxy · analysis.example'],
    ['proxy_login', 'https://analysis.example', 'Proxy login needed · analysis.example'],
    ['web_page', 'https://analysis.example', 'A web page answered · analysis.example'],
    ['unknown', 'http://127.0.0.1:3002', 'Not connected'],
  ])('the status of %s at %s reads %j', (link, url, text) => {
    expect(statusLabel(link, url)).toBe(text);
  });

  it.each([
    ['http://10.0.0.5:4000', true],
    ['http://analysis.example', true],
    ['http://128.0.0.1', true],
    ['http://localhost.example:3002', true],
    ['http://[::2]:3002', true],
    ['http://127.0.0.1:3002', false],
    ['http://127.200.1.9', false],
    ['http://LOCALHOST:3002', false],
    ['http://[::1]:3002', false],
    ['https://analysis.example', false],
    ['not a url', false],
  ])('the key crosses a network in the clear to %s: %s', (url, clear) => {
    expect(sendsKeyInTheClear(url)).toBe(clear);
  });

  it('names a server that is no URL by what was given', () => {
    expect(hostOf('not a url')).toBe('not a url');
  });

  const conn = (over) => ({ key_store: 'keyring', keyring_available: true, file_key: false, ...over });
  it.each([
    [conn({}), 'Saved in the system keyring', false],
    [conn({ key_store: 'file', file_key: true }), 'Saved in settings.json', true],
    [conn({ key_store: 'file', file_key: true, keyring_available: false }), 'Saved in settings.json', false],
    [
      conn({ key_store: 'memory', keyring_available: false }),
      'No system keyring is available: the key is kept only until the app quits',
      false,
    ],
    [conn({ key_store: 'memory' }), 'Kept only until the app quits', false],
    [conn({ key_store: 'environment', api_key_from_env: true, file_key: true }), '', true],
    [conn({ key_store: 'none' }), '', false],
  ])('where the key of %j is kept, and whether it can move', (connection, text, move) => {
    expect(keyStoreText(connection)).toBe(text);
    expect(offersKeyMove(connection)).toBe(move);
  });

  it.each([
    ['bad_url', 'url'],
    ['unreachable', 'url'],
    ['bad_answer', 'url'],
    ['timeout', 'url'],
    ['invalid_key', 'key'],
    ['refused_key', 'key'],
    ['gateway_error', 'url'],
    ['web_page', 'url'],
    ['proxy_login', 'advanced'],
    ['invalid_proxy', 'advanced'],
    ['keyring', 'form'],
    ['settings_file', 'form'],
    ['', 'form'],
  ])('a failed save with problem %j is told at the %s', (problem, field) => {
    expect(problemField(problem)).toBe(field);
  });
});
