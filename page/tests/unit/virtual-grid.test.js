import { describe, expect, it } from 'vitest';
import { columnsFor, gridGeometry } from '../../src/composables/useVirtualGrid.js';
import { cardsToDraw, gridLayout, moveAcross } from '../../src/lib/gridRows.js';
import { useSelection } from '../../src/composables/useSelection.js';

describe('the grid window', () => {
  it.each([
    // width, least card width, gap, columns
    [0, 150, 16, 1],
    [149, 150, 16, 1],
    [150, 150, 16, 1],
    [315, 150, 16, 1],
    [316, 150, 16, 2],
    [1200, 150, 16, 7],
    [1200, 100, 16, 10],
  ])('%i px at least %i px wide with a %i px gap is %i columns', (width, minWidth, gap, columns) => {
    expect(columnsFor(width, minWidth, gap)).toBe(columns);
  });

  it('rows are as tall as a card of the column width, and their stride adds the gap', () => {
    const geometry = gridGeometry(1200, { minWidth: 150, gap: 16, rowHeight: (w) => w * 0.75 + 58 });
    expect(geometry.columns).toBe(7);
    expect(geometry.cellWidth).toBeCloseTo((1200 - 6 * 16) / 7);
    expect(geometry.rowHeight).toBe(Math.ceil(((1200 - 96) / 7) * 0.75 + 58));
    expect(geometry.rowStride).toBe(geometry.rowHeight + 16);
  });

  it.each([
    ['the rows given, whole', [0, 1], 3, 20, -1, [0, 1, 2, 3, 4, 5]],
    ['a short last row', [3, 4], 4, 18, -1, [12, 13, 14, 15, 16, 17]],
    ['and the kept card far below, in order', [0], 3, 100, 90, [0, 1, 2, 90]],
    ['and the kept card above, in order', [5, 6], 2, 100, 1, [1, 10, 11, 12, 13]],
    ['the kept card once when it is in view', [0], 3, 10, 2, [0, 1, 2]],
    ['nothing of an empty list', [0], 3, 0, 0, []],
  ])('draws %s', (_, rows, columns, count, keep, indices) => {
    expect(cardsToDraw(gridLayout(count, columns), rows, keep).cards).toEqual(indices);
  });
});

describe('moving between cards', () => {
  // Ten cards in four columns: rows 0-3, 4-7 and a short last row 8-9.
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowRight', 3, 4],
    ['ArrowRight', 9, 9],
    ['ArrowLeft', 4, 3],
    ['ArrowLeft', 0, 0],
    ['ArrowDown', 1, 5],
    ['ArrowDown', 5, 9],
    ['ArrowDown', 6, 9],
    ['ArrowDown', 7, 9],
    ['ArrowDown', 9, 9],
    ['ArrowDown', 8, 8],
    ['ArrowUp', 9, 5],
    ['ArrowUp', 2, 2],
    ['Home', 7, 0],
    ['End', 2, 9],
    ['PageDown', 2, null],
    ['a', 2, null],
  ])('%s from card %i goes to %s', (key, from, to) => {
    expect(moveAcross(gridLayout(10, 4), key, from)).toBe(to);
  });

  it('in one column Up and Down go by one; an empty grid has nowhere to go', () => {
    const column = gridLayout(3, 1);
    expect([moveAcross(column, 'ArrowDown', 0), moveAcross(column, 'ArrowUp', 2)]).toEqual([1, 1]);
    expect(moveAcross(gridLayout(0, 4), 'Home', 0)).toBeNull();
  });
});

describe('the selection', () => {
  const ids = ['a', 'b', 'c', 'd', 'e', 'f'];

  it.each([
    ['down from the anchor', ['b'], 'd', ['b', 'c', 'd']],
    ['up from the anchor', ['e'], 'c', ['e', 'c', 'd']],
    ['onto the anchor alone', ['c'], 'c', ['c']],
    ['without an anchor: the card alone', [], 'd', ['d']],
  ])('selects a range %s', (_, toggled, to, selected) => {
    const selection = useSelection();
    toggled.forEach(selection.toggle);
    selection.selectRange(ids, to);
    expect(selection.selectedUuids.value).toEqual(selected);
  });

  it('keeps what was selected outside a range, and the range end is the next anchor', () => {
    const selection = useSelection();
    selection.toggle('a');
    selection.toggle('c');
    selection.selectRange(ids, 'e');
    selection.selectRange(ids, 'f');
    expect(selection.selectedUuids.value).toEqual(['a', 'c', 'd', 'e', 'f']);
  });

  it('an anchor the list no longer shows starts a range at the card', () => {
    const selection = useSelection();
    selection.toggle('z');
    selection.selectRange(ids, 'b');
    expect(selection.selectedUuids.value).toEqual(['z', 'b']);
  });

  it('selects all of a list and clears, anchor too', () => {
    const selection = useSelection();
    selection.toggle('z');
    selection.selectAll(['b', 'c']);
    expect(selection.selectedUuids.value).toEqual(['b', 'c']);
    selection.clear();
    expect(selection.selectedUuids.value).toEqual([]);
    selection.selectRange(ids, 'e');
    expect(selection.selectedUuids.value).toEqual(['e']);
  });
});
