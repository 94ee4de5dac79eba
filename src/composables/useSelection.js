import { computed, ref } from 'vue';

// Items picked by their id, in the order they were picked. `selectedSet`
// answers "is this one picked" for every card of a long grid at once.
export function useSelection() {
  const selectedUuids = ref([]);
  const selectedSet = computed(() => new Set(selectedUuids.value));

  function toggle(uuid) {
    const list = selectedUuids.value;
    selectedUuids.value = list.includes(uuid) ? list.filter((u) => u !== uuid) : [...list, uuid];
  }

  return { selectedUuids, selectedSet, toggle };
}
