import { describe, expect, it } from 'vitest';
import { columnsFor, gridGeometry, MAX_GRID_HEIGHT, stretchOf } from '../../src/composables/useVirtualGrid.js';
import { cardsToDraw, gridLayout, moveAcross } from '../../src/lib/gridRows.js';
import { useSelection } from '../../src/composables/useSelection.js';
import { fileTable } from '../../src/lib/files.js';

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

describe('a grid taller than the page may be', () => {
  // A pixel of scrolling moves the rows by as much as takes the last row to
  // the bottom of the view when the grid's own height is scrolled through.
  it.each([
    ['shorter than the most', 1_000_000, 900, 1],
    ['exactly the most', MAX_GRID_HEIGHT, 900, 1],
    ['a million cards', 39_270_000, 900, (39_270_000 - 900) / (MAX_GRID_HEIGHT - 900)],
  ])('%s', (_, full, view, stretch) => {
    expect(stretchOf(full, view)).toBeCloseTo(stretch, 9);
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
  // A table of six files a to f; the list shows them in that order.
  const tableOf = (ids) => fileTable(ids.map((file_uuid) => ({ file_uuid, file_name: file_uuid })));
  const ids = ['a', 'b', 'c', 'd', 'e', 'f'];
  const shown = Int32Array.from(ids.keys());
  const at = (id) => ids.indexOf(id);
  const fresh = (table = tableOf(ids)) => {
    const selection = useSelection();
    selection.adopt(table);
    return selection;
  };

  it.each([
    ['down from the anchor', ['b'], 'd', ['b', 'c', 'd']],
    ['up from the anchor', ['e'], 'c', ['c', 'd', 'e']],
    ['onto the anchor alone', ['c'], 'c', ['c']],
    ['without an anchor: the card alone', [], 'd', ['d']],
  ])('selects a range %s', (_, toggled, to, selected) => {
    const selection = fresh();
    toggled.forEach((id) => selection.toggle(at(id)));
    selection.selectRange(shown, at(to));
    expect(selection.selectedIds()).toEqual(selected);
    expect(selection.selectedCount.value).toBe(selected.length);
  });

  it('keeps what was selected outside a range, and the range end is the next anchor', () => {
    const selection = fresh();
    selection.toggle(at('a'));
    selection.toggle(at('c'));
    selection.selectRange(shown, at('e'));
    selection.selectRange(shown, at('f'));
    expect(selection.selectedIds()).toEqual(['a', 'c', 'd', 'e', 'f']);
  });

  it('an anchor the list does not show starts a range at the card', () => {
    const selection = fresh();
    selection.toggle(at('a'));
    selection.selectRange(Int32Array.of(1, 2, 3), at('c'));
    expect(selection.selectedIds()).toEqual(['a', 'c']);
  });

  it('selects exactly what is shown, and clears, anchor too', () => {
    const selection = fresh();
    selection.toggle(at('a'));
    selection.selectAll(Int32Array.of(1, 2));
    expect(selection.selectedIds()).toEqual(['b', 'c']);
    expect(selection.isSelected(1) && !selection.isSelected(0)).toBe(true);
    selection.clear();
    expect(selection.selectedCount.value).toBe(0);
    selection.selectRange(shown, at('e'));
    expect(selection.selectedIds()).toEqual(['e']);
  });

  it('keeps its files by place as a list grows, and by id through another list', () => {
    const growing = tableOf(ids);
    const selection = fresh({ ...growing, count: 3 });
    selection.toggle(at('b'));
    selection.adopt(growing);
    selection.toggle(at('e'));
    expect(selection.selectedIds()).toEqual(['b', 'e']);

    // A refresh that no longer holds e and puts b elsewhere; e comes back
    // with a later list, and the anchor b still starts a range.
    const other = tableOf(['f', 'b', 'a']);
    selection.adopt(other);
    expect(selection.selectedIds()).toEqual(['b', 'e']);
    expect(selection.isSelected(1)).toBe(true);
    expect(selection.selectedCount.value).toBe(2);
    selection.toggle(1);
    selection.toggle(1);
    selection.selectRange(Int32Array.of(0, 1, 2), 2);
    expect(selection.selectedIds()).toEqual(['b', 'a', 'e']);
    selection.adopt(tableOf(['e', 'a']));
    expect(selection.selectedIds()).toEqual(['e', 'a', 'b']);
    expect(selection.isSelected(0)).toBe(true);
  });
});
