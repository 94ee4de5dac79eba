import { computed, shallowRef } from 'vue';

// Items picked by their id, in the order they were picked. `selectedSet`
// answers "is this one picked" for every card of a long grid at once. The
// selection is data, not the cards': a card drawn again after a scroll shows
// what it holds.
//
// As in a file manager, the last item toggled is the anchor of a range:
// `selectRange(ids, to)` adds every id of `ids` (the list as shown) from the
// anchor to `to`, and `to` becomes the anchor. Without an anchor in the list
// it selects `to` alone.
export function useSelection() {
  // A whole list replaced at each change, never watched item by item: Ctrl+A
  // over 50,000 files is one assignment.
  const selectedUuids = shallowRef([]);
  const selectedSet = computed(() => new Set(selectedUuids.value));
  let anchor = null;

  function toggle(uuid) {
    const list = selectedUuids.value;
    selectedUuids.value = list.includes(uuid) ? list.filter((u) => u !== uuid) : [...list, uuid];
    anchor = uuid;
  }

  function selectRange(ids, to) {
    const end = ids.indexOf(to);
    if (end < 0) return;
    const start = anchor === null ? -1 : ids.indexOf(anchor);
    const [from, upTo] = start < 0 ? [end, end] : [Math.min(start, end), Math.max(start, end)];
    const picked = selectedSet.value;
    const added = ids.slice(from, upTo + 1).filter((id) => !picked.has(id));
    if (added.length > 0) selectedUuids.value = [...selectedUuids.value, ...added];
    anchor = to;
  }

  // Exactly `ids`, as Ctrl+A over what the filters show.
  function selectAll(ids) {
    selectedUuids.value = [...ids];
  }

  function clear() {
    if (selectedUuids.value.length > 0) selectedUuids.value = [];
    anchor = null;
  }

  return { selectedUuids, selectedSet, toggle, selectRange, selectAll, clear };
}
