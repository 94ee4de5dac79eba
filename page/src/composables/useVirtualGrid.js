import { computed, nextTick, onMounted, onScopeDispose, ref, watch } from 'vue';
import { useWindowVirtualizer } from '@tanstack/vue-virtual';

// A long grid of cards of which only the rows near the view are in the page.
// The window is the scroller; the grid itself keeps the height of every row,
// so the scroll bar is right from the first frame. The virtualizer works in
// rows: the columns follow the grid's width and the cards' least width, the
// rows are as tall as a card of that width. The cards it draws are placed in
// their row and column by the grid's own layout, in the list's order; the
// rows above them are the grid's padding.
//
// One card is the grid's tab stop (roving tabindex); it stays drawn wherever
// it is, so the card with focus is never taken out from under it. The arrow
// keys, Home and End move between cards and bring the next one into view.

// How many columns of cards at least `minWidth` wide fit `width` with `gap`.
export function columnsFor(width, minWidth, gap) {
  return Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
}

// The grid's columns, the width of each, and a row's height and stride (with
// the gap under it). `rowHeight(cellWidth)` gives the height of a row of
// cards of that width.
export function gridGeometry(width, { minWidth, gap, rowHeight }) {
  const columns = columnsFor(width, minWidth, gap);
  const cellWidth = Math.max(0, (width - gap * (columns - 1)) / columns);
  const height = Math.ceil(rowHeight(cellWidth));
  return { columns, cellWidth, rowHeight: height, rowStride: height + gap };
}

// The indices of the cards to draw: every card in the rows given, and the
// card `keep` wherever it is. Ascending, so the page's order is the list's.
export function cardsToDraw(rows, columns, count, keep = -1) {
  const indices = [];
  for (const row of rows) {
    for (let index = row * columns; index < Math.min(count, (row + 1) * columns); index += 1) indices.push(index);
  }
  if (keep >= 0 && keep < count && !indices.includes(keep)) {
    indices.push(keep);
    indices.sort((a, b) => a - b);
  }
  return indices;
}

// Where a key moves from card `index` of `count` in `columns` columns, or null
// for a key that does not move. Left and Right go by one, Up and Down by a
// row; Down from above the short last row's end lands on the last card.
export function moveFor(key, index, count, columns) {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowLeft':
      return Math.max(0, index - 1);
    case 'ArrowRight':
      return Math.min(last, index + 1);
    case 'ArrowUp':
      return index - columns >= 0 ? index - columns : index;
    case 'ArrowDown':
      if (index + columns <= last) return index + columns;
      return Math.floor(index / columns) < Math.floor(last / columns) ? last : index;
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

// Before the grid has a width (a test's document has none), it counts as
// this wide.
const UNMEASURED_WIDTH = 1000;

// `list` is a ref of the entries, `keyOf` names one; `grid` is the ref of the
// grid's element; `focusTarget(cardElement)` is what takes focus in a card.
export function useVirtualGrid(
  list,
  keyOf,
  { grid, minWidth, gap, rowHeight, overscan = 3, focusTarget = (el) => el },
) {
  const width = ref(0);
  const top = ref(0);
  const geometry = computed(() => gridGeometry(width.value || UNMEASURED_WIDTH, { minWidth, gap, rowHeight }));
  const rowCount = computed(() => Math.ceil(list.value.length / geometry.value.columns));

  const virtualizer = useWindowVirtualizer(
    computed(() => ({
      count: rowCount.value,
      estimateSize: () => geometry.value.rowStride,
      overscan,
      scrollMargin: top.value,
      initialRect: typeof window === 'undefined' ? undefined : { width: window.innerWidth, height: window.innerHeight },
    })),
  );
  // Rows are never measured: a change of width gives every row a new height.
  watch(geometry, () => virtualizer.value.measure());

  // The roving card follows its entry through filters and sorts; one look
  // along the list finds it, with no index of the whole list to build.
  const activeKey = ref(null);
  const activeIndex = computed(() => {
    const entries = list.value;
    const key = activeKey.value;
    const place = key === null ? -1 : entries.findIndex((entry) => keyOf(entry) === key);
    return place >= 0 ? place : entries.length > 0 ? 0 : -1;
  });

  // Only the rows drawn are rows of the grid's own layout: the rows above
  // them are its top padding and the rows below its set height, so that a
  // grid of a million files lays out a screenful of rows, not 200,000 of
  // them. The card kept drawn far from the view lies at its own place.
  const drawnRows = computed(() => {
    const rows = virtualizer.value.getVirtualItems().map((row) => row.index);
    return { rows, first: rows.length > 0 ? rows[0] : 0, last: rows.length > 0 ? rows[rows.length - 1] : -1 };
  });

  const cells = computed(() => {
    const { columns, cellWidth, rowStride } = geometry.value;
    const entries = list.value;
    const { rows, first, last } = drawnRows.value;
    return cardsToDraw(rows, columns, entries.length, activeIndex.value).map((index) => {
      const row = Math.floor(index / columns);
      const column = index % columns;
      const style =
        row >= first && row <= last
          ? { gridRow: row - first + 1, gridColumn: column + 1 }
          : {
              position: 'absolute',
              top: `${row * rowStride}px`,
              left: `${column * (cellWidth + gap)}px`,
              width: `${cellWidth}px`,
            };
      return { index, entry: entries[index], key: keyOf(entries[index]), style };
    });
  });

  const gridStyle = computed(() => {
    const { columns, rowHeight: height, rowStride } = geometry.value;
    const { first, last } = drawnRows.value;
    const drawn = last - first + 1;
    return {
      position: 'relative',
      boxSizing: 'border-box',
      gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
      gridTemplateRows: drawn > 0 ? `repeat(${drawn}, ${height}px)` : 'none',
      paddingTop: `${first * rowStride}px`,
      height: rowCount.value > 0 ? `${rowCount.value * rowStride - gap}px` : 'auto',
    };
  });

  // The grid's width and its distance from the top of the document follow
  // the window, the toolbar above it and the notes that come and go.
  function measure() {
    const el = grid.value;
    if (!el) return;
    width.value = el.clientWidth;
    top.value = Math.round(el.getBoundingClientRect().top + window.scrollY);
  }
  let observer = null;
  onMounted(() => {
    if (typeof ResizeObserver === 'function') {
      observer = new ResizeObserver(measure);
      watch(
        grid,
        (el, old) => {
          if (old) observer.unobserve(old);
          if (el) {
            observer.observe(el);
            if (el.parentElement) observer.observe(el.parentElement);
          }
        },
        { immediate: true },
      );
    }
    measure();
  });
  onScopeDispose(() => observer?.disconnect());

  const cardAt = (index) => grid.value?.querySelector(`[data-index="${index}"]`);

  // Brings card `index` into the page, focuses it and shows it.
  async function focusIndex(index) {
    const entry = list.value[index];
    if (entry === undefined) return;
    activeKey.value = keyOf(entry);
    await nextTick();
    const card = cardAt(index);
    if (!card) return;
    focusTarget(card)?.focus({ preventScroll: true });
    card.scrollIntoView?.({ block: 'nearest' });
  }

  // Follows focus that comes to a card by Tab or a click.
  function onFocusIn(event) {
    const card = event.target.closest?.('[data-index]');
    if (!card || !grid.value?.contains(card)) return;
    const entry = list.value[Number(card.dataset.index)];
    if (entry !== undefined) activeKey.value = keyOf(entry);
  }

  // The move a key asks for from the card with focus, or null; the caller
  // decides what else the move does (a range selection) and calls focusIndex.
  function moveFromKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return null;
    const card = event.target.closest?.('[data-index]');
    if (!card) return null;
    const to = moveFor(event.key, Number(card.dataset.index), list.value.length, geometry.value.columns);
    if (to === null) return null;
    event.preventDefault();
    return to;
  }

  return { cells, gridStyle, geometry, activeIndex, activeKey, focusIndex, onFocusIn, moveFromKey, virtualizer };
}
