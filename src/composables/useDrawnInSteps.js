import { onScopeDispose, shallowRef, watch } from 'vue';

// A long list drawn in steps. When a change brings more new entries than
// `first`, the entries that are drawn already stay, the new ones among the
// first `first` positions are drawn with them at once, and the rest follow
// `step` at a time, each after a frame has been shown. What is in view
// is then on screen in one frame; the whole list follows within a few more,
// in its own order, so reading and tab order never differ from the list's.
// Changes that bring few new entries (filtering down, a small list) are drawn
// at once. A change that puts the drawn entries in another order (a sort)
// would move nearly every one, and the web view lays out a moved entry anew,
// as dearly as a new one: then only the first positions are drawn at once and
// the rest again in steps.
//
// `list` is a ref of the entries, `keyOf` names an entry; `first` may be a
// function, asked at each change (what fits the window then). Returns a
// shallow ref of the entries to draw, always in the list's order.
export function useDrawnInSteps(list, keyOf, { first = 60, step = 120 } = {}) {
  const drawn = shallowRef([]);
  let pending = null;

  const cancel = () => {
    if (pending) pending();
    pending = null;
  };

  // After `frames` frames: an animation frame comes before its painting, a
  // task queued from the last one runs after it. The web view asks for a
  // frame only once the one before has been presented, so the first screen
  // waits a frame more: the next step's work then never holds back the
  // frame that shows it.
  const afterFrames = (frames, then) => {
    let frame = 0;
    let timer = 0;
    const wait = (left) => {
      frame = requestAnimationFrame(() => (left > 1 ? wait(left - 1) : (timer = setTimeout(then, 0))));
    };
    wait(frames);
    pending = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  };

  watch(
    list,
    (entries) => {
      cancel();
      const placeOf = new Map(drawn.value.map((entry, index) => [keyOf(entry), index]));
      const already = inOrder(entries, keyOf, placeOf) ? new Set(placeOf.keys()) : new Set();
      const fresh = entries.reduce((count, entry) => count + (already.has(keyOf(entry)) ? 0 : 1), 0);
      const atOnce = typeof first === 'function' ? first() : first;
      if (fresh <= atOnce || typeof requestAnimationFrame !== 'function') {
        drawn.value = entries;
        return;
      }
      let upTo = atOnce;
      const drawSome = () => {
        pending = null;
        drawn.value = entries.filter((entry, index) => index < upTo || already.has(keyOf(entry)));
        if (drawn.value.length === entries.length) return;
        afterFrames(upTo === atOnce ? 2 : 1, drawSome);
        upTo += step;
      };
      drawSome();
    },
    { immediate: true },
  );
  onScopeDispose(cancel);
  return drawn;
}

// Whether the entries that are drawn already keep their order among `entries`.
function inOrder(entries, keyOf, placeOf) {
  let last = -1;
  for (const entry of entries) {
    const place = placeOf.get(keyOf(entry));
    if (place === undefined) continue;
    if (place < last) return false;
    last = place;
  }
  return true;
}
