import { lastAtOrBefore, stepAlong } from './lists.js';

// The rows of a grid of cards that may be cut into sections, each under a
// header row of its own: which row holds which cards, where a card's row is,
// and how a key moves between cards across sections. Without sections the
// grid is one run of rows. A few numbers per section, never one per card.

// `sections`: runs [{start, count}] that cover the `count` cards in order,
// or null for a grid without headers. Each part: its cards from `start`,
// its header row `head` (-1 without one) and its first row of cards `first`.
export function gridLayout(count, columns, sections = null) {
  const runs = sections ?? (count > 0 ? [{ start: 0, count }] : []);
  const headed = sections !== null;
  const parts = [];
  let row = 0;
  for (const run of runs) {
    const head = headed ? row : -1;
    if (headed) row += 1;
    const rows = Math.ceil(run.count / columns);
    parts.push({ start: run.start, count: run.count, head, first: row, rows });
    row += rows;
  }
  return { columns, count, parts, rowCount: row, headed };
}

// The part a card belongs to, by binary search over the parts' starts.
export function partOfIndex(layout, index) {
  return lastAtOrBefore(layout.parts.length, (p) => layout.parts[p].start, index);
}

// The part whose rows (header included) hold `row`.
export function partOfRow(layout, row) {
  const { parts } = layout;
  return lastAtOrBefore(parts.length, (p) => (parts[p].head >= 0 ? parts[p].head : parts[p].first), row);
}

// Where card `index` stands: its row and column.
export function placeOf(layout, index) {
  const part = layout.parts[partOfIndex(layout, index)];
  const within = index - part.start;
  return { row: part.first + Math.floor(within / layout.columns), column: within % layout.columns };
}

// What row `row` holds: {header: part} for a header row, or the cards
// {part, from, to} (to excluded).
export function rowContent(layout, row) {
  const p = partOfRow(layout, row);
  const part = layout.parts[p];
  if (!part) return null;
  if (row === part.head) return { header: p };
  const from = part.start + (row - part.first) * layout.columns;
  return { part: p, from, to: Math.min(part.start + part.count, from + layout.columns) };
}

// What to draw for the rows given: the header rows' parts and the indices of
// the cards in the card rows, and the card `keep` wherever it is. Ascending,
// so the page's order is the list's.
export function cardsToDraw(layout, rows, keep = -1) {
  const headers = [];
  const cards = [];
  for (const row of rows) {
    const content = rowContent(layout, row);
    if (!content) continue;
    if (content.header !== undefined) headers.push(content.header);
    else for (let index = content.from; index < content.to; index += 1) cards.push(index);
  }
  if (keep >= 0 && keep < layout.count && !cards.includes(keep)) {
    cards.push(keep);
    cards.sort((a, b) => a - b);
  }
  return { headers, cards };
}

// The card at `column` of row `row` or the nearest one before it in that
// row; null for a header row or a row past the grid.
function cardInRow(layout, row, column) {
  if (row < 0 || row >= layout.rowCount) return null;
  const content = rowContent(layout, row);
  if (!content || content.header !== undefined) return null;
  return Math.min(content.to - 1, content.from + column);
}

// Where a key moves from card `index`, or null for a key that does not move.
// Left and Right go by one card, across sections too; Up and Down by a row of
// cards, stepping over a header into the next section's row, in the same
// column or at that row's last card; Down from a short last row of the grid
// lands on the last card.
export function moveAcross(layout, key, index) {
  const { count } = layout;
  if (count === 0) return null;
  const last = count - 1;
  const stepped = stepAlong(key, index, last, { back: ['ArrowLeft'], on: ['ArrowRight'] });
  if (stepped !== undefined) return stepped;
  switch (key) {
    case 'ArrowUp':
    case 'ArrowDown': {
      const step = key === 'ArrowDown' ? 1 : -1;
      const { row, column } = placeOf(layout, index);
      for (let next = row + step; next >= 0 && next < layout.rowCount; next += step) {
        const card = cardInRow(layout, next, column);
        if (card !== null) return card;
      }
      if (step > 0 && row < placeOf(layout, last).row) return last;
      return index;
    }
    default:
      return null;
  }
}

// Rows `first` to `last` of the grid (all of them by default) as a CSS
// track list: headers `headerHeight` tall, card rows `rowHeight`, written as
// one run per part.
export function trackList(layout, rowHeight, headerHeight, first = 0, last = layout.rowCount - 1) {
  if (layout.rowCount === 0 || last < first) return 'none';
  const tracks = [];
  const run = (rows) => {
    if (rows > 0) tracks.push(rows === 1 ? `${rowHeight}px` : `repeat(${rows}, ${rowHeight}px)`);
  };
  for (const part of layout.parts) {
    const end = part.first + part.rows - 1;
    if (end < first && part.head < first) continue;
    if ((part.head >= 0 ? part.head : part.first) > last) break;
    if (part.head >= first && part.head <= last) tracks.push(`${headerHeight}px`);
    run(Math.min(end, last) - Math.max(part.first, first) + 1);
  }
  return tracks.join(' ');
}

// How far row `row` starts below the grid's top, each row followed by `gap`.
export function rowOffset(layout, row, rowHeight, headerHeight, gap) {
  if (!layout.headed) return row * (rowHeight + gap);
  const p = partOfRow(layout, Math.min(row, Math.max(0, layout.rowCount - 1)));
  const part = layout.parts[p];
  if (!part) return 0;
  // Every part before this one: a header and its rows.
  const before = part.head;
  const headersBefore = p;
  const cardRowsBefore = before - headersBefore;
  let offset = headersBefore * (headerHeight + gap) + cardRowsBefore * (rowHeight + gap);
  if (row > part.head) offset += headerHeight + gap + (row - part.first) * (rowHeight + gap);
  return offset;
}

// The row at `offset` pixels below the grid's top (the last one from its
// top on).
export function rowAtOffset(layout, offset, rowHeight, headerHeight, gap) {
  if (layout.rowCount === 0) return 0;
  if (!layout.headed) return Math.min(layout.rowCount - 1, Math.max(0, Math.floor(offset / (rowHeight + gap))));
  const at = (p) => rowOffset(layout, layout.parts[p].head, rowHeight, headerHeight, gap);
  const part = layout.parts[lastAtOrBefore(layout.parts.length, at, offset)];
  const into = offset - rowOffset(layout, part.head, rowHeight, headerHeight, gap);
  if (into < headerHeight + gap) return part.head;
  const cardRow = Math.floor((into - headerHeight - gap) / (rowHeight + gap));
  return Math.min(part.first + Math.max(0, part.rows - 1), part.first + cardRow);
}
