import { describe, expect, it } from 'vitest';
import { lowestConfidenceFirst } from '../../src/lib/faces.js';
import { applyThreshold, groupByFile as groupHits, hitDate, hitMarks, sortHits } from '../../src/lib/hits.js';
import {
  DEFAULT_FPS,
  frameRateEstimator,
  isTextEntry,
  nextSpeed,
  reviewAction,
  timeAtFraction,
} from '../../src/lib/reviewKeys.js';
import { cleanSpan, mergeSpans, spanAt, spanJump } from '../../src/lib/spans.js';
import { appearanceMarks, groupByFile, layoutSpans, shareOf, stripExtent } from '../../src/lib/strips.js';

const spans = (...pairs) => pairs.map(([start, end]) => ({ start, end }));
// A layout as [left, width, lane, point] rows, rounded against float noise.
const rows = (layout) =>
  layout.map(({ left, width, lane, point }) => [+left.toFixed(4), +width.toFixed(4), lane, point]);

describe('appearance strips', () => {
  it.each([
    [
      'to scale',
      spans([1, 3], [5, 9]),
      10,
      [
        [0.1, 0.2, 0, false],
        [0.5, 0.4, 0, false],
      ],
    ],
    [
      'touching spans share a row',
      spans([0, 2], [2, 4]),
      4,
      [
        [0, 0.5, 0, false],
        [0.5, 0.5, 0, false],
      ],
    ],
    [
      'overlaps take the first free row',
      spans([0, 4], [2, 6], [3, 5], [5, 8]),
      8,
      [
        [0, 0.5, 0, false],
        [0.25, 0.5, 1, false],
        [0.375, 0.25, 2, false],
        [0.625, 0.375, 0, false],
      ],
    ],
    [
      'a span inside another',
      spans([0, 10], [2, 4]),
      10,
      [
        [0, 1, 0, false],
        [0.2, 0.2, 1, false],
      ],
    ],
    [
      'a zero-length span is a point',
      spans([2, 2], [3, 3]),
      10,
      [
        [0.2, 0, 0, true],
        [0.3, 0, 0, true],
      ],
    ],
    [
      'a point at the end of a span',
      spans([0, 4], [4, 4]),
      8,
      [
        [0, 0.5, 0, false],
        [0.5, 0, 1, true],
      ],
    ],
    [
      'a span from a point',
      spans([2, 2], [2, 6]),
      8,
      [
        [0.25, 0, 0, true],
        [0.25, 0.5, 1, false],
      ],
    ],
    [
      'the same point twice',
      spans([2, 2], [2, 2]),
      8,
      [
        [0.25, 0, 0, true],
        [0.25, 0, 1, true],
      ],
    ],
    [
      'no extent puts all at the start',
      spans([0, 0], [0, 0]),
      0,
      [
        [0, 0, 0, true],
        [0, 0, 1, true],
      ],
    ],
  ])('lays out spans: %s', (_, given, extent, expected) => {
    expect(rows(layoutSpans(given, extent))).toEqual(expected);
  });

  it.each([
    ['the duration once known', 120, 120],
    ['the last end while unknown', undefined, 9],
    ['the last end for no duration', NaN, 9],
    ['the last end for a zero duration', 0, 9],
    ['the last end when the duration falls short of it', 8.5, 9],
  ])('a strip stands for %s', (_, duration, extent) => {
    expect(stripExtent(spans([1, 3], [5, 9], [2, 4]), duration)).toBe(extent);
  });

  it.each([
    ['separate spans', spans([0, 2], [5, 8]), 10, 0.5],
    ['overlaps counted once', spans([0, 4], [2, 6]), 10, 0.6],
    ['zero-length spans', spans([3, 3]), 10, 0],
    ['no extent', spans([0, 0]), 0, null],
  ])('the share of the time: %s', (_, given, extent, share) => {
    expect(shareOf(given, extent)).toBe(share);
  });

  it('groups traces by file in the order files first come, each along its time line', () => {
    const traces = [
      { trace_id: 1, file_uuid: 'a', first_sec: 9, last_sec: 12 },
      { trace_id: 2, file_uuid: 'b', first_sec: 1, last_sec: 2 },
      { trace_id: 3, file_uuid: 'a', first_sec: 2, last_sec: 4 },
      { trace_id: 4, file_uuid: 'a', first_sec: -1, last_sec: null },
      { trace_id: 5, file_uuid: 'a', first_sec: 7, last_sec: 5 },
    ];
    const groups = groupByFile(traces);
    expect(groups.map((g) => [g.fileUuid, g.spans.map((s) => [s.start, s.end, s.trace.trace_id])])).toEqual([
      [
        'a',
        [
          [0, 0, 4],
          [2, 4, 3],
          [7, 7, 5],
          [9, 12, 1],
        ],
      ],
      ['b', [[1, 2, 2]]],
    ]);
  });

  it("marks a person's spans in one file for the player, named as their buttons", () => {
    const traces = [
      { file_uuid: 'a', first_sec: 6, last_sec: 8, avg_confidence: 0.5 },
      { file_uuid: 'b', first_sec: 0, last_sec: 1, avg_confidence: 0.9 },
      { file_uuid: 'a', first_sec: 1, last_sec: 3.5, avg_confidence: 0.8 },
    ];
    expect(appearanceMarks(traces, 'a', 'Ann')).toEqual([
      { start: 1, end: 3.5, label: 'Ann 0:01 - 0:03 80%' },
      { start: 6, end: 8, label: 'Ann 0:06 - 0:08 50%' },
    ]);
    expect(appearanceMarks(traces, 'b', '')[0].label).toBe('Unnamed person 0:00 - 0:01 90%');
  });
});

describe('jumping between spans', () => {
  const three = spans([2, 4], [6, 8], [10, 12]);

  it.each([
    ['before every span', 0, 0, -1],
    ['at the first start', 2, 1, -1],
    ['landed just short of the first start', 1.97, 1, -1],
    ['inside the first, past its first second', 3.5, 1, 0],
    ['inside the first, within its first second', 2.5, 1, -1],
    ['between the first and second', 5, 1, 0],
    ['inside the second, within its first second', 6.4, 2, 0],
    ['inside the second, past its first second', 7.5, 2, 1],
    ['between the second and third', 9, 2, 1],
    ['inside the last', 11.5, -1, 2],
    ['after every span', 13, -1, 2],
  ])('from %s (%s s): PageDown to %s, PageUp to %s', (_, time, down, up) => {
    expect(spanJump(three, time, 1)).toBe(down);
    expect(spanJump(three, time, -1)).toBe(up);
  });

  it('goes nowhere without spans, and past spans that start together', () => {
    expect(spanJump([], 3, 1)).toBe(-1);
    expect(spanJump([], 3, -1)).toBe(-1);
    const nested = spans([0, 10], [2, 4], [2, 6], [12, 13]);
    expect(spanJump(nested, 2, 1)).toBe(3);
    expect(spanJump(nested, 9, -1)).toBe(2);
  });

  it.each([
    [3, 1],
    [5, 0],
    [1.97, 1],
    [10, 0],
    [11, -1],
  ])('at %s s the span playing is %s', (time, index) => {
    expect(spanAt(spans([0, 10], [2, 4]), time)).toBe(index);
  });

  it('plays overlapping and touching spans once, in one run', () => {
    expect(mergeSpans(spans([0, 4], [2, 6], [6, 7], [9, 9], [9.5, 11]))).toEqual(spans([0, 7], [9, 9], [9.5, 11]));
  });

  it.each([
    [1, 3, { start: 1, end: 3 }],
    [3, 1, { start: 3, end: 3 }],
    [-2, 4, { start: 0, end: 4 }],
    [undefined, 'x', { start: 0, end: 0 }],
    [Infinity, 5, { start: 0, end: 5 }],
  ])('cleanSpan(%s, %s)', (start, end, span) => {
    expect(cleanSpan(start, end)).toEqual(span);
  });
});

describe('search hits as evidence', () => {
  const hit = (id, file_uuid, file_name, start_time, similarity) => ({
    id,
    file_uuid,
    file_name,
    start_time,
    end_time: start_time + 2,
    summary: `hit ${id}`,
    similarity,
  });
  const HITS = [
    hit(1, 'f-b', 'b.mp4', 30, 0.5),
    hit(2, 'f-a', 'a.mp4', 10, 0.9),
    hit(3, 'f-b', 'b.mp4', 5, 0.9),
    hit(4, 'f-x', null, 0, 0.7),
    hit(5, 'f-c', 'c.mp4', 1, 0.495),
  ];
  const FILES = new Map([
    ['f-a', { file_uuid: 'f-a', modified_time: '2024-05-01T10:00:00Z' }],
    ['f-b', { file_uuid: 'f-b', modified_time: '2023-01-01T10:00:00Z' }],
    ['f-c', { file_uuid: 'f-c', modified_time: '' }],
  ]);
  const fileOf = (h) => FILES.get(h.file_uuid);
  const ids = (hits) => hits.map((h) => h.id);

  it.each([
    ['server', [1, 2, 3, 4, 5]],
    ['score', [2, 3, 4, 1, 5]],
    ['file', [2, 3, 1, 5, 4]],
    ['time', [3, 1, 2, 5, 4]],
    ['anything else', [1, 2, 3, 4, 5]],
  ])('sorts by %s', (sort, order) => {
    const sorted = sortHits(HITS, sort, fileOf);
    expect(ids(sorted)).toEqual(order);
    expect(sorted).not.toBe(HITS);
  });

  it('sorts by time as by file while no file is known', () => {
    expect(ids(sortHits(HITS, 'time'))).toEqual(ids(sortHits(HITS, 'file')));
  });

  it('groups by file in the order of each file’s first hit, keeping the order within', () => {
    const groups = groupHits(sortHits(HITS, 'score'));
    expect(groups.map((g) => [g.fileUuid, g.fileName, ids(g.hits)])).toEqual([
      ['f-a', 'a.mp4', [2]],
      ['f-b', 'b.mp4', [3, 1]],
      ['f-x', '', [4]],
      ['f-c', 'c.mp4', [5]],
    ]);
  });

  it.each([
    [0, [1, 2, 3, 4, 5], 0],
    [50, [1, 2, 3, 4, 5], 0],
    [51, [2, 3, 4], 2],
    [90, [2, 3], 3],
    [95, [], 5],
    [undefined, [1, 2, 3, 4, 5], 0],
  ])('a threshold of %s%% keeps %j and hides %s', (least, kept, hidden) => {
    const result = applyThreshold(HITS, least);
    expect(ids(result.shown)).toEqual(kept);
    expect(result.hidden).toBe(hidden);
  });

  it('hides a hit without a score under any threshold', () => {
    expect(applyThreshold([{ similarity: null }], 0).hidden).toBe(0);
    expect(applyThreshold([{ similarity: null }], 5).hidden).toBe(1);
  });

  it.each([
    [{ modified_time: '2024-03-01T12:00:00Z' }, '2024-03-01'],
    [{ modified_time: '' }, ''],
    [{ modified_time: 'someday' }, '—'],
    [undefined, ''],
  ])('a hit from file %j shows the date %j', (file, date) => {
    expect(hitDate(file)).toBe(date);
  });

  it('marks the hits of one file for the player', () => {
    expect(hitMarks(HITS, 'f-b')).toEqual([
      { start: 5, end: 7, label: 'hit 3 0:05 - 0:07 90%' },
      { start: 30, end: 32, label: 'hit 1 0:30 - 0:32 50%' },
    ]);
  });
});

describe('review keys', () => {
  const press = (key, { target = document.body, ...rest } = {}, state) => reviewAction({ key, target, ...rest }, state);
  const field = (html) => {
    const holder = document.createElement('div');
    holder.innerHTML = html;
    return holder.firstElementChild;
  };

  it.each([
    ['j', { kind: 'seekBy', seconds: -10 }],
    ['J', { kind: 'seekBy', seconds: -10 }],
    ['k', { kind: 'toggle' }],
    ['l', { kind: 'seekBy', seconds: 10 }],
    ['<', { kind: 'speed', step: -1 }],
    ['>', { kind: 'speed', step: 1 }],
    ['0', { kind: 'seekFraction', fraction: 0 }],
    ['7', { kind: 'seekFraction', fraction: 0.7 }],
    ['m', { kind: 'mute' }],
    ['F', { kind: 'fullscreen' }],
    ['?', { kind: 'help' }],
    [' ', { kind: 'toggle' }],
    ['ArrowLeft', { kind: 'seekBy', seconds: -5, keepsDefault: true }],
    ['ArrowRight', { kind: 'seekBy', seconds: 5, keepsDefault: true }],
    ['Escape', { kind: 'close', keepsDefault: true }],
    ['x', null],
    ['l ', null],
    ['F5', null],
    ['Enter', null],
  ])('%s asks for %j', (key, action) => {
    expect(press(key)).toEqual(action);
  });

  it.each([
    [',', true, { kind: 'frame', step: -1 }],
    ['.', true, { kind: 'frame', step: 1 }],
    [',', false, null],
    ['.', false, null],
  ])('%s while paused=%s asks for %j', (key, paused, action) => {
    expect(press(key, {}, { paused })).toEqual(action);
  });

  it.each([
    ['PageUp', true, { kind: 'span', direction: -1 }],
    ['PageDown', true, { kind: 'span', direction: 1 }],
    ['PageUp', false, null],
    ['PageDown', false, null],
  ])('%s with marks=%s asks for %j', (key, hasMarks, action) => {
    expect(press(key, {}, { hasMarks })).toEqual(action);
  });

  it.each([['ctrlKey'], ['altKey'], ['metaKey']])('leaves keys with %s to the menus, but for Escape', (modifier) => {
    for (const key of ['m', ' ', 'ArrowLeft', 'ArrowRight', 'k', '5']) {
      expect(press(key, { [modifier]: true }), key).toBeNull();
    }
    expect(press('PageDown', { [modifier]: true }, { hasMarks: true })).toBeNull();
    expect(press('Escape', { [modifier]: true })).toEqual({ kind: 'close', keepsDefault: true });
  });

  it('takes Shift as part of the key', () => {
    expect(press('?', { shiftKey: true })).toEqual({ kind: 'help' });
    expect(press('K', { shiftKey: true })).toEqual({ kind: 'toggle' });
  });

  it.each([
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="number">', true],
    ['<input type="unknown">', true],
    ['<textarea></textarea>', true],
    ['<select><option>a</option></select>', true],
    ['<div contenteditable="true"><b data-at>x</b></div>', true],
    ['<input type="range">', false],
    ['<input type="checkbox">', false],
    ['<button>Play</button>', false],
    ['<div contenteditable="false">x</div>', false],
    ['<video></video>', false],
  ])('keys typed at %s are text: %s', (html, text) => {
    // The element marked data-at, or the outermost one.
    const outer = field(html);
    const el = outer.querySelector('[data-at]') ?? outer;
    expect(isTextEntry(el)).toBe(text);
    // While typing, none of the review keys does anything.
    for (const key of ['j', 'k', 'l', 'm', 'f', '5', ',', '.', '<', '>', '?', 'PageDown', ' ', 'ArrowLeft']) {
      expect(press(key, { target: el }, { paused: true, hasMarks: true }) === null).toBe(text);
    }
    // Escape gets out from anywhere.
    expect(press('Escape', { target: el })).not.toBeNull();
  });

  it.each([
    [1, 1, 1.25],
    [1, -1, 0.75],
    [2, 1, 2],
    [0.5, -1, 0.5],
    [1.1, 1, 1.25],
    [1.1, -1, 1],
    [3, -1, 2],
    [NaN, 1, 1.25],
  ])('from %sx, a step of %s goes to %sx', (rate, step, speed) => {
    expect(nextSpeed(rate, step)).toBe(speed);
  });

  it.each([
    [{ start: 0, end: 60 }, 0, 0],
    [{ start: 0, end: 60 }, 0.9, 54],
    [{ start: 10, end: 20 }, 0.5, 15],
    [{ start: 0, end: 0 }, 0.5, null],
    [null, 0.5, null],
  ])('in %j, %s of the way is %s s', (range, fraction, time) => {
    expect(timeAtFraction(range, fraction)).toBe(time);
  });
});

describe('frame rate estimate', () => {
  // Feeds frames at `fps`, from `from` s, `count` of them; `every` frames per callback.
  const feed = (estimator, fps, { from = 0, count = 12, every = 1, counted = true } = {}) => {
    for (let i = 0; i < count; i += 1) {
      const frame = i * every;
      estimator.sample(from + frame / fps, counted ? 100 + frame : undefined);
    }
  };

  it.each([
    ['nothing seen', () => {}, DEFAULT_FPS],
    ['too few frames', (e) => feed(e, 30, { count: 4 }), DEFAULT_FPS],
    ['30 fps', (e) => feed(e, 30), 30],
    ['24 fps with every other frame dropped', (e) => feed(e, 24, { every: 2 }), 24],
    ['60 fps without frame counts', (e) => feed(e, 60, { counted: false }), 60],
    [
      'a seek between runs',
      (e) => {
        feed(e, 30, { count: 4 });
        e.reset();
        feed(e, 30, { from: 40, count: 4 });
      },
      30,
    ],
    [
      'a jump within a run',
      (e) => {
        feed(e, 30, { count: 6 });
        feed(e, 30, { from: 50, count: 6 });
      },
      30,
    ],
  ])('%s gives %s fps', (_, run, fps) => {
    const estimator = frameRateEstimator();
    run(estimator);
    expect(estimator.fps()).toBeCloseTo(fps, 6);
  });
});

describe('checking faces', () => {
  it('puts the least sure first, ties and unknowns kept in order', () => {
    const faces = [
      { id: 1, confidence: 0.9 },
      { id: 2, confidence: 0.6 },
      { id: 3 },
      { id: 4, confidence: 0.6 },
      { id: 5, confidence: NaN },
    ];
    const ordered = lowestConfidenceFirst(faces);
    expect(ordered.map((f) => f.id)).toEqual([3, 5, 2, 4, 1]);
    expect(faces.map((f) => f.id)).toEqual([1, 2, 3, 4, 5]);
  });
});
