// A command's answer as a list: anything else (a missing or malformed
// answer) counts as an empty one.
export function asList(value) {
  return Array.isArray(value) ? value : [];
}

// The last of `count` places, in ascending order of `keyAt(place)`, whose
// key is at most `target`: 0 when none is (and for an empty list), by
// binary search.
export function lastAtOrBefore(count, keyAt, target) {
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (keyAt(middle) <= target) low = middle;
    else high = middle - 1;
  }
  return Math.max(0, low);
}
