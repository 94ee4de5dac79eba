import { computed, shallowRef } from 'vue';

// Files picked by their place in the list's table: one byte per file, so
// that Ctrl+A over a million files sets a million bytes instead of building
// a set of a million ids, and "is this one picked" is one read for every
// card of a long grid. The selection is data, not the cards': a card drawn
// again after a scroll shows what it holds.
//
// `adopt(table)` follows the list the view shows. A table that grew from
// the one before (a streamed list's next step shares its source) keeps every
// place as it is; any other list (a refresh, the whole list after the first
// page) keeps the files it still holds, found by their id. A picked file the
// list no longer holds stays picked, by its id, and takes its place again
// when a later list holds it.
//
// As in a file manager, the last file toggled is the anchor of a range:
// `selectRange(positions, to)` adds every place of `positions` (the list as
// shown) from the anchor to `to`, and `to` becomes the anchor. Without an
// anchor in the list it selects `to` alone.
export function useSelection() {
  let table = { source: null, count: 0 };
  let picked = new Uint8Array(0);
  let anchor = -1;
  // Ids of picked files the table does not hold.
  let away = new Set();
  // Bumped at every change, for what shows the selection to follow.
  const version = shallowRef(0);
  const count = shallowRef(0);
  const changed = () => {
    version.value += 1;
  };

  function room(needed) {
    if (needed <= picked.length) return;
    const grown = new Uint8Array(Math.max(needed, picked.length * 2, 1024));
    grown.set(picked);
    picked = grown;
  }

  function adopt(next) {
    if (next === table) return;
    const before = table;
    table = next;
    if (next.source === before.source) {
      room(next.count);
      if (away.size > 0) takeBack(before.count);
      return;
    }
    for (let i = 0; i < before.count; i += 1) if (picked[i] === 1) away.add(before.idAt(i));
    const anchorId = anchor >= 0 && anchor < before.count ? before.idAt(anchor) : undefined;
    picked = new Uint8Array(Math.max(next.count, 1024));
    anchor = anchorId === undefined ? -1 : next.positionOf(anchorId);
    if (away.size > 0) takeBack(0);
    changed();
  }

  // Picks again the files from `from` on that were picked while away: a
  // few are looked for one by one, many in one pass along the table.
  const LOOKED_FOR_ONE_BY_ONE = 64;
  function takeBack(from) {
    let found = 0;
    const pick = (i) => {
      picked[i] = 1;
      found += 1;
    };
    if (away.size <= LOOKED_FOR_ONE_BY_ONE) {
      for (const id of away) {
        const at = table.positionOf(id, from);
        if (at >= 0 && away.delete(id)) pick(at);
      }
    } else {
      for (let i = from; i < table.count && away.size > 0; i += 1) if (away.delete(table.idAt(i))) pick(i);
    }
    if (found > 0) changed();
  }

  const isSelected = (position) => {
    void version.value;
    return picked[position] === 1;
  };

  function set(position, on) {
    if (position < 0 || position >= table.count) return;
    room(position + 1);
    const was = picked[position] === 1;
    if (was === on) return;
    picked[position] = on ? 1 : 0;
    count.value += on ? 1 : -1;
  }

  function toggle(position) {
    set(position, picked[position] !== 1);
    anchor = position;
    changed();
  }

  function selectRange(positions, to) {
    const end = positions.indexOf(to);
    if (end < 0) return;
    const start = anchor < 0 ? -1 : positions.indexOf(anchor);
    const [from, upTo] = start < 0 ? [end, end] : [Math.min(start, end), Math.max(start, end)];
    for (let k = from; k <= upTo; k += 1) set(positions[k], true);
    anchor = to;
    changed();
  }

  // Exactly `positions`, as Ctrl+A over what the filters show.
  function selectAll(positions) {
    picked.fill(0);
    away = new Set();
    room(table.count);
    for (let k = 0; k < positions.length; k += 1) picked[positions[k]] = 1;
    count.value = positions.length;
    changed();
  }

  function clear() {
    if (count.value > 0) {
      picked.fill(0);
      away = new Set();
      count.value = 0;
      changed();
    }
    anchor = -1;
  }

  // The ids of the files picked, in the table's order, then those away.
  function selectedIds() {
    const ids = [];
    for (let i = 0; i < table.count; i += 1) if (picked[i] === 1) ids.push(table.idAt(i));
    return [...ids, ...away];
  }

  return {
    selectedCount: computed(() => count.value),
    isSelected,
    adopt,
    toggle,
    selectRange,
    selectAll,
    clear,
    selectedIds,
  };
}
