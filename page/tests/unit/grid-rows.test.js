import { describe, expect, it } from 'vitest';
import {
  cardsToDraw,
  gridLayout,
  moveAcross,
  placeOf,
  rowAtOffset,
  rowContent,
  rowOffset,
  trackList,
} from '../../src/lib/gridRows.js';

// Eleven cards in three columns, in three sections: 0-4 (two rows, the second
// short), 5 (one card) and 6-10 (two rows). Rows: 0 header, 1-2 cards,
// 3 header, 4 card, 5 header, 6-7 cards.
const sections = [
  { start: 0, count: 5 },
  { start: 5, count: 1 },
  { start: 6, count: 5 },
];
const layout = gridLayout(11, 3, sections);

describe('a grid in sections', () => {
  it('gives each section a header row, then its own rows of cards', () => {
    expect(layout.rowCount).toBe(8);
    expect([0, 1, 2, 3, 4, 5, 6, 7].map((row) => rowContent(layout, row))).toEqual([
      { header: 0 },
      { part: 0, from: 0, to: 3 },
      { part: 0, from: 3, to: 5 },
      { header: 1 },
      { part: 1, from: 5, to: 6 },
      { header: 2 },
      { part: 2, from: 6, to: 9 },
      { part: 2, from: 9, to: 11 },
    ]);
    expect([0, 4, 5, 6, 10].map((index) => placeOf(layout, index))).toEqual([
      { row: 1, column: 0 },
      { row: 2, column: 1 },
      { row: 4, column: 0 },
      { row: 6, column: 0 },
      { row: 7, column: 1 },
    ]);
  });

  it('draws the headers and cards of the rows in view, and the kept card', () => {
    expect(cardsToDraw(layout, [3, 4, 5], 10)).toEqual({ headers: [1, 2], cards: [5, 10] });
    expect(cardsToDraw(layout, [0, 1], -1)).toEqual({ headers: [0], cards: [0, 1, 2] });
  });

  it.each([
    ['ArrowDown', 1, 4], // over the short row's end: its last card
    ['ArrowDown', 4, 5], // over a header into the one-card section
    ['ArrowDown', 5, 6],
    ['ArrowDown', 8, 10], // short last row of the grid
    ['ArrowDown', 10, 10],
    ['ArrowUp', 6, 5],
    ['ArrowUp', 5, 3], // to the row above's first column
    ['ArrowUp', 8, 5],
    ['ArrowUp', 2, 2],
    ['ArrowRight', 4, 5],
    ['ArrowLeft', 6, 5],
    ['End', 0, 10],
    ['Home', 9, 0],
  ])('%s from card %i goes to %i', (key, from, to) => {
    expect(moveAcross(layout, key, from)).toBe(to);
  });

  it('writes the rows as CSS tracks and finds rows by offset both ways', () => {
    expect(trackList(layout, 100, 30)).toBe('30px repeat(2, 100px) 30px 100px 30px repeat(2, 100px)');
    expect(trackList(gridLayout(0, 3, []), 100, 30)).toBe('none');
    // Only the rows drawn: from the second card row of the first section to
    // the third section's header.
    expect(trackList(layout, 100, 30, 2, 5)).toBe('100px 30px 100px 30px');
    expect(trackList(layout, 100, 30, 6, 7)).toBe('repeat(2, 100px)');
    const offsets = [0, 1, 2, 3, 4, 5, 6, 7].map((row) => rowOffset(layout, row, 100, 30, 10));
    expect(offsets).toEqual([0, 40, 150, 260, 300, 410, 450, 560]);
    for (const [row, offset] of offsets.entries()) {
      expect(rowAtOffset(layout, offset, 100, 30, 10)).toBe(row);
      expect(rowAtOffset(layout, offset + 5, 100, 30, 10)).toBe(row);
    }
    expect(rowAtOffset(layout, 10_000, 100, 30, 10)).toBe(7);
  });

  it('without sections is one run of rows, as before', () => {
    const plain = gridLayout(10, 4);
    expect(plain.headed).toBe(false);
    expect(trackList(plain, 100, 30)).toBe('repeat(3, 100px)');
    expect(rowOffset(plain, 2, 100, 30, 16)).toBe(232);
    expect(rowAtOffset(plain, 231, 100, 30, 16)).toBe(1);
  });
});
