import { computed, nextTick, onMounted, onScopeDispose, ref, watch } from 'vue';
import { useWindowVirtualizer } from '@tanstack/vue-virtual';
import {
  cardsToDraw,
  gridLayout,
  moveAcross,
  placeOf,
  rowAtOffset,
  rowContent,
  rowOffset,
  trackList,
} from '../lib/gridRows.js';

// A long grid of cards of which only the rows near the view are in the page.
// The window is the scroller; the grid itself keeps the height of every row,
// so the scroll bar is right from the first frame. The virtualizer works in
// rows: the columns follow the grid's width and the cards' least width, the
// rows are as tall as a card of that width. The cards it draws are placed in
// their row and column by the grid's own layout, in the list's order; the
// rows above them are the grid's padding.
//
// The cards may come in sections (`sections`, a ref of runs [{start, count}]
// or null), each under a header row `headerHeight` tall that spans the grid.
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

// Whether the same rows are headers.
function sameFlags(before, now) {
  for (let row = 0; row < before.length; row += 1) if (before[row] !== now[row]) return false;
  return true;
}

// Before the grid has a width (a test's document has none), it counts as
// this wide.
const UNMEASURED_WIDTH = 1000;

// The tallest the grid is in the document. The web view lays nothing out
// past 33,554,432 px, and a million cards stand 39 million px tall: past
// this height the grid keeps it, and a pixel of scrolling in the grid moves
// its rows by more than one (`stretchOf`), so that every row can still be
// scrolled to. The rows drawn are shifted to where the view then shows
// them.
export const MAX_GRID_HEIGHT = 15_000_000;

// How many pixels of rows a pixel of scrolling in the grid moves, for rows
// `full` px tall in a view `view` px tall.
export function stretchOf(full, view) {
  const shown = Math.min(full, MAX_GRID_HEIGHT);
  return full > shown && shown > view ? (full - view) / (shown - view) : 1;
}

// `list` is a ref of the entries: an array, or anything with a `length` and
// `at(index)` (a view of a large list that holds no array of its own), which
// may find an entry's index by its key itself with `indexOfKey(key)`.
// `keyOf` names an entry; `grid` is the ref of the grid's element;
// `focusTarget(cardElement)` is what takes focus in a card.
export function useVirtualGrid(
  list,
  keyOf,
  { grid, minWidth, gap, rowHeight, headerHeight = 0, sections = ref(null), overscan = 3, focusTarget = (el) => el },
) {
  const width = ref(0);
  const top = ref(0);
  const geometry = computed(() => gridGeometry(width.value || UNMEASURED_WIDTH, { minWidth, gap, rowHeight }));
  const layout = computed(() => gridLayout(list.value.length, geometry.value.columns, sections.value));
  // Which rows are headers, one byte a row, for the virtualizer's sizes.
  const headerRows = computed(() => {
    const flags = new Uint8Array(layout.value.rowCount);
    for (const part of layout.value.parts) if (part.head >= 0) flags[part.head] = 1;
    return flags;
  });

  // The rows to draw: those in view and, beyond each edge, rows until they
  // hold `overscan` rows' worth of cards, so that headers and short months
  // never leave fewer cards ready beyond the view than a plain grid has.
  function rowsToDraw({ startIndex, endIndex, count }) {
    const current = layout.value;
    const want = overscan * current.columns;
    const cardsIn = (row) => {
      const content = rowContent(current, row);
      return content && content.header === undefined ? content.to - content.from : 0;
    };
    let start = startIndex;
    for (let cards = 0; start > 0 && cards < want;) cards += cardsIn((start -= 1));
    let end = endIndex;
    for (let cards = 0; end < count - 1 && cards < want;) cards += cardsIn((end += 1));
    const rows = [];
    for (let row = start; row <= end; row += 1) rows.push(row);
    return rows;
  }

  // The virtualizer works in the rows' own pixels; the document scrolls in
  // the grid's, which are fewer past MAX_GRID_HEIGHT.
  const fullHeight = computed(() => (layout.value.rowCount > 0 ? gridHeight() : 0));
  const viewHeight = () => (typeof window === 'undefined' ? 0 : window.innerHeight);
  const rowsAt = (scrolled, full = fullHeight.value) =>
    scrolled <= top.value ? scrolled : top.value + (scrolled - top.value) * stretchOf(full, viewHeight());
  const scrolledTo = (offset, full = fullHeight.value) =>
    offset <= top.value ? offset : top.value + (offset - top.value) / stretchOf(full, viewHeight());
  const scrollY = ref(typeof window === 'undefined' ? 0 : window.scrollY);
  const scrollWindowTo = (y) => window.scrollTo({ top: y, behavior: 'instant' });
  function observeOffset(instance, report) {
    let settle = null;
    const onScroll = () => {
      scrollY.value = window.scrollY;
      report(rowsAt(window.scrollY), true);
      clearTimeout(settle);
      settle = setTimeout(() => report(rowsAt(window.scrollY), false), 150);
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      window.removeEventListener('scroll', onScroll);
      clearTimeout(settle);
    };
  }

  const virtualizer = useWindowVirtualizer(
    computed(() => ({
      count: layout.value.rowCount,
      estimateSize: (row) => (headerRows.value[row] ? headerHeight + gap : geometry.value.rowStride),
      overscan,
      rangeExtractor: rowsToDraw,
      scrollMargin: top.value,
      initialRect: typeof window === 'undefined' ? undefined : { width: window.innerWidth, height: window.innerHeight },
      observeElementOffset: observeOffset,
      initialOffset: () => (typeof window === 'undefined' ? 0 : rowsAt(window.scrollY)),
      scrollToFn: (offset, { adjustments = 0, behavior }) =>
        window.scrollTo({ top: scrolledTo(offset + adjustments), behavior }),
    })),
  );
  // A stretched grid that grows keeps the rows in view where they are.
  watch(fullHeight, (now, before) => {
    if (typeof window === 'undefined' || stretchOf(now, viewHeight()) === stretchOf(before, viewHeight())) return;
    const rows = rowsAt(window.scrollY, before);
    if (rows > top.value) scrollWindowTo(scrolledTo(rows, now));
  });
  // Rows are never measured: a change of width gives every row a new
  // height, and so do headers that move. When the count of rows changes too
  // the virtualizer sizes every row again by itself; asking it once more
  // would draw the grid twice for one change.
  watch(geometry, () => virtualizer.value.measure());
  watch(headerRows, (now, before) => {
    if (before && now.length === before.length && !sameFlags(before, now)) virtualizer.value.measure();
  });

  // The roving card follows its entry through filters and sorts; one look
  // along the list finds it, with no index of the whole list to build.
  const activeKey = ref(null);
  const activeIndex = computed(() => {
    const entries = list.value;
    const key = activeKey.value;
    const place = key === null ? -1 : indexOfKey(entries, key);
    return place >= 0 ? place : entries.length > 0 ? 0 : -1;
  });
  function indexOfKey(entries, key) {
    if (typeof entries.indexOfKey === 'function') return entries.indexOfKey(key);
    for (let index = 0; index < entries.length; index += 1) if (keyOf(entries.at(index)) === key) return index;
    return -1;
  }

  // Only the rows drawn are rows of the grid's own layout: the rows above
  // them are its top padding and the rows below its set height, so that a
  // grid of a million files lays out a screenful of rows, not 200,000 of
  // them. The card kept drawn far from the view lies at its own place.
  const drawnRows = computed(() => {
    const rows = virtualizer.value.getVirtualItems().map((row) => row.index);
    return { rows, first: rows.length > 0 ? rows[0] : 0, last: rows.length > 0 ? rows[rows.length - 1] : -1 };
  });
  const offsetOf = (row) => rowOffset(layout.value, row, geometry.value.rowHeight, headerHeight, gap);

  // How far the rows drawn stand from their own place: the grid's pixels
  // and the rows' part ways past MAX_GRID_HEIGHT.
  const shift = computed(() => scrollY.value - rowsAt(scrollY.value));

  const cells = computed(() => {
    const current = layout.value;
    const { cellWidth } = geometry.value;
    const entries = list.value;
    const { rows, first, last } = drawnRows.value;
    const { headers, cards } = cardsToDraw(current, rows, activeIndex.value);
    const drawn = headers.map((part) => {
      const { head, start, count } = current.parts[part];
      return {
        header: part,
        start,
        count,
        key: `section-${start}`,
        style: { gridRow: head - first + 1, gridColumn: '1 / -1' },
      };
    });
    for (const index of cards) {
      const { row, column } = placeOf(current, index);
      const style =
        row >= first && row <= last
          ? { gridRow: row - first + 1, gridColumn: column + 1 }
          : {
              position: 'absolute',
              top: `${offsetOf(row) + shift.value}px`,
              left: `${column * (cellWidth + gap)}px`,
              width: `${cellWidth}px`,
            };
      const entry = entries.at(index);
      drawn.push({ index, entry, key: keyOf(entry), style });
    }
    return drawn;
  });

  // The whole grid's height: its last row's end.
  function gridHeight() {
    const { rowCount } = layout.value;
    const lastRow = rowCount - 1;
    return offsetOf(lastRow) + (headerRows.value[lastRow] ? headerHeight : geometry.value.rowHeight);
  }

  const gridStyle = computed(() => {
    const { columns, rowHeight: height } = geometry.value;
    const { first, last } = drawnRows.value;
    const drawn = last - first + 1;
    return {
      position: 'relative',
      boxSizing: 'border-box',
      gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
      gridTemplateRows: drawn > 0 ? trackList(layout.value, height, headerHeight, first, last) : 'none',
      paddingTop: `${offsetOf(first) + shift.value}px`,
      height: layout.value.rowCount > 0 ? `${Math.min(fullHeight.value, MAX_GRID_HEIGHT)}px` : 'auto',
    };
  });

  // Where the rows stand in the document, for a jump to a section and for
  // what the view shows at its top.
  const offsetOfRow = (row) => top.value + rowOffset(layout.value, row, geometry.value.rowHeight, headerHeight, gap);
  function rowAtTop(inset = 0) {
    const offset = rowsAt(window.scrollY) + inset - top.value;
    return rowAtOffset(layout.value, Math.max(0, offset), geometry.value.rowHeight, headerHeight, gap);
  }
  // Scrolls the window so that row `row` stands at the top of the view, below
  // `inset` pixels of whatever covers it.
  function scrollToRow(row, inset = 0) {
    scrollWindowTo(Math.max(0, scrolledTo(offsetOfRow(row) - inset)));
  }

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
  // The entry at `index`; nothing for a negative one (`at` counts those
  // from the end).
  const entryAt = (index) => (index >= 0 ? list.value.at(index) : undefined);

  async function focusIndex(index) {
    const entry = entryAt(index);
    if (entry === undefined) return;
    activeKey.value = keyOf(entry);
    await nextTick();
    const card = cardAt(index);
    if (!card) return;
    focusTarget(card)?.focus({ preventScroll: true });
    if (stretchOf(fullHeight.value, viewHeight()) === 1) {
      card.scrollIntoView?.({ block: 'nearest' });
      return;
    }
    // In a stretched grid the card moves as the window scrolls: its row is
    // brought into view by its own place instead.
    const { row } = placeOf(layout.value, index);
    const start = offsetOfRow(row);
    const end = start + geometry.value.rowHeight;
    const shown = rowsAt(window.scrollY);
    if (start < shown) scrollToRow(row);
    else if (end > shown + viewHeight()) scrollWindowTo(scrolledTo(end - viewHeight()));
  }

  // Follows focus that comes to a card by Tab or a click.
  function onFocusIn(event) {
    const card = event.target.closest?.('[data-index]');
    if (!card || !grid.value?.contains(card)) return;
    const entry = entryAt(Number(card.dataset.index));
    if (entry !== undefined) activeKey.value = keyOf(entry);
  }

  // The move a key asks for from the card with focus, or null; the caller
  // decides what else the move does (a range selection) and calls focusIndex.
  function moveFromKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return null;
    const card = event.target.closest?.('[data-index]');
    if (!card) return null;
    const to = moveAcross(layout.value, event.key, Number(card.dataset.index));
    if (to === null) return null;
    event.preventDefault();
    return to;
  }

  return {
    cells,
    gridStyle,
    geometry,
    layout,
    activeIndex,
    activeKey,
    focusIndex,
    onFocusIn,
    moveFromKey,
    rowAtTop,
    scrollToRow,
    virtualizer,
  };
}
