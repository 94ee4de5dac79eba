// A command's answer as a list: anything else (a missing or malformed
// answer) counts as an empty one.
export function asList(value) {
  return Array.isArray(value) ? value : [];
}

// `make(key)`, kept for the `most` keys asked for last: a key asked again
// moves to the newest end, and past `most` the oldest goes.
export function keptLatest(most, make) {
  const kept = new Map();
  return (key) => {
    let value = kept.get(key);
    if (value !== undefined) {
      kept.delete(key);
    } else {
      value = make(key);
      if (kept.size >= most) kept.delete(kept.keys().next().value);
    }
    kept.set(key, value);
    return value;
  };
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

// Where Home, End or one of the keys that step by one (`back`, `on`) moves
// from place `index` of a list whose last place is `last`; undefined for any
// other key.
export function stepAlong(key, index, last, { back, on }) {
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (back.includes(key)) return Math.max(0, index - 1);
  if (on.includes(key)) return Math.min(last, index + 1);
  return undefined;
}
