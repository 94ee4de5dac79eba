import { describe, expect, it } from 'vitest';
import {
  initialOf,
  monthKeys,
  monthLabel,
  monthOf,
  NO_DATE,
  railLayout,
  railMove,
  runsAlong,
  sectionAt,
  spacedLabels,
} from '../../src/lib/timeline.js';

const month = (year, m) => year * 12 + m - 1;

describe('monthOf', () => {
  it.each([
    ['2019-03-01T00:00:00Z', month(2019, 3)],
    ['2019-03-31T23:59:59Z', month(2019, 3)],
    ['2019-04-01T00:00:00Z', month(2019, 4)],
    // The text's own month, not the desktop's nor UTC's.
    ['2019-03-31T23:30:00-05:00', month(2019, 3)],
    ['2019-04-01T00:30:00+09:00', month(2019, 4)],
    ['2019-12-31T23:59:59.999+14:00', month(2019, 12)],
    ['1985-07-04', month(1985, 7)],
    ['1970-01-01T00:00:00Z', month(1970, 1)],
    // Readable, but not ISO: its UTC month.
    ['Tue, 05 Mar 2019 10:00:00 GMT', month(2019, 3)],
    ['', NO_DATE],
    ['yesterday', NO_DATE],
    ['2019-13-01', NO_DATE],
    [null, NO_DATE],
    [undefined, NO_DATE],
    [1551744000000, NO_DATE],
  ])('%s', (text, expected) => {
    expect(monthOf(text)).toBe(expected);
  });
});

describe('runsAlong', () => {
  it('makes one section per run of a month, "No date" where the sort puts it', () => {
    const files = [
      '2020-02-10T00:00:00Z',
      '2020-02-01T00:00:00Z',
      '2020-01-31T23:59:59Z',
      '2019-12-31T00:00:00Z',
      '',
      'not a date',
    ].map((modified_time) => ({ modified_time }));
    // Shown in the reverse of the order they came in.
    const keys = monthKeys([...files].reverse());
    expect(runsAlong(Int32Array.from([5, 4, 3, 2, 1, 0]), keys)).toEqual([
      { key: month(2020, 2), start: 0, count: 2 },
      { key: month(2020, 1), start: 2, count: 1 },
      { key: month(2019, 12), start: 3, count: 1 },
      { key: NO_DATE, start: 4, count: 2 },
    ]);
  });

  it('holds a month of 100,000 files as one section, quickly', () => {
    const keys = new Int32Array(300_000);
    keys.fill(month(2019, 3), 0, 100_000);
    keys.fill(month(2019, 2), 100_000, 250_000);
    keys.fill(NO_DATE, 250_000);
    const runs = runsAlong(Int32Array.from(keys.keys()), keys);
    expect(runs.map((run) => [run.start, run.count])).toEqual([
      [0, 100_000],
      [100_000, 150_000],
      [250_000, 50_000],
    ]);
  });

  it('gives nothing for an empty list', () => {
    expect(runsAlong(new Int32Array(0), [])).toEqual([]);
  });
});

describe('labels', () => {
  it.each([
    ['en', month(2019, 3), 'March 2019'],
    ['en', month(1985, 1), 'January 1985'],
    ['zh-TW', month(2019, 3), '2019年3月'],
    ['zh-TW', month(1985, 12), '1985年12月'],
    ['en', NO_DATE, 'No date'],
  ])('%s %i', (locale, key, text) => {
    expect(monthLabel(key, locale, 'No date')).toBe(text);
  });

  it.each([
    ['apple.mp4', 'A'],
    ['  émile.jpg', 'É'],
    ['2019-clip.mp4', '#'],
    ['_notes.pdf', '#'],
    ['陳.png', '陳'],
    ['', '#'],
  ])('files %s under %s', (name, letter) => {
    expect(initialOf(name)).toBe(letter);
  });
});

describe('the rail', () => {
  it("gives each section the rail's share of its files", () => {
    const sections = [{ count: 100_000 }, { count: 1 }, { count: 899_999 }];
    const bands = railLayout(sections, 1000);
    expect(bands.map((band) => band.height)).toEqual([100, 0.001, 899.999]);
    expect(bands[2].top).toBeCloseTo(100.001, 9);
    for (const [i, band] of bands.entries()) expect(band.height / 1000).toBeCloseTo(sections[i].count / 1_000_000, 12);
  });

  it('finds the section under a point, the last one from its top on', () => {
    const bands = railLayout([{ count: 1 }, { count: 2 }, { count: 1 }], 400);
    expect([0, 99.9, 100, 299, 300, 400, -5].map((y) => sectionAt(bands, y))).toEqual([0, 0, 1, 1, 2, 2, 0]);
    expect(sectionAt([], 10)).toBe(-1);
  });

  it('keeps labels apart: years at least minGap, months only with room', () => {
    const marks = [
      { position: 0, major: true },
      { position: 5, major: true }, // too close to the one before
      { position: 20, major: true },
      { position: 30, major: false }, // too close to the year before it
      { position: 60, major: false },
      { position: 75, major: false }, // too close to the next year
      { position: 90, major: true },
    ];
    const kept = spacedLabels(marks, { minGap: 14, minorGap: 28 });
    expect(kept).toEqual([0, 2, 4, 6]);
    const positions = kept.map((i) => marks[i].position);
    for (let i = 1; i < positions.length; i += 1) expect(positions[i] - positions[i - 1]).toBeGreaterThanOrEqual(14);
  });
});

describe('railMove', () => {
  // Newest first, as "Newest first" sorts: March 2020 back to January 2018,
  // with a gap, then the files without a date.
  const newestFirst = [
    month(2020, 3),
    month(2020, 1),
    month(2019, 6),
    month(2019, 3),
    month(2019, 2),
    month(2018, 1),
    NO_DATE,
  ];
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowRight', 5, 6],
    ['ArrowDown', 6, 6],
    ['ArrowUp', 0, 0],
    ['ArrowLeft', 3, 2],
    ['Home', 4, 0],
    ['End', 1, 6],
    // A year on: March 2020 to March 2019; January 2020 to the first at or
    // before January 2019 (January 2018); back from January 2018 to the
    // first at or after January 2019 (February 2019).
    ['PageDown', 0, 3],
    ['PageDown', 1, 5],
    ['PageUp', 3, 0],
    ['PageUp', 5, 4],
    ['PageDown', 6, 6],
    ['PageUp', 6, 5],
    ['Enter', 2, null],
  ])('%s from %i', (key, from, to) => {
    expect(railMove(key, from, newestFirst)).toBe(to);
  });

  it('runs the other way in an oldest-first list', () => {
    const oldestFirst = [NO_DATE, month(2018, 1), month(2018, 6), month(2019, 1), month(2019, 2)];
    expect(railMove('PageDown', 1, oldestFirst)).toBe(3);
    expect(railMove('PageUp', 4, oldestFirst)).toBe(1);
    expect(railMove('PageDown', 0, oldestFirst)).toBe(1);
    expect(railMove('ArrowDown', 0, [])).toBe(null);
  });
});
