import { onBeforeUnmount, onMounted, shallowRef } from 'vue';

// Whether an element has come within one screen of the view, for pictures
// that should load only then. The window is the page's scroller, so one
// observer of the viewport, widened by a screen above and below, serves every
// element. Without IntersectionObserver everything counts as near at once.
const waiting = new Map();
let observer;

function sharedObserver() {
  if (observer === undefined) {
    observer =
      typeof IntersectionObserver === 'function'
        ? new IntersectionObserver(
            (entries) => {
              for (const entry of entries) {
                if (!entry.isIntersecting) continue;
                const callback = waiting.get(entry.target);
                waiting.delete(entry.target);
                observer.unobserve(entry.target);
                callback?.();
              }
            },
            { rootMargin: '100% 0px' },
          )
        : null;
  }
  return observer;
}

// Keys (picture addresses) that have been near once. An element that is made
// again for one of them, after a filter hid it and brought it back, starts
// near: its picture is already loaded and shows in the same frame.
const seen = new Set();

// `target` is a template ref of the element to watch; `key` names what it
// loads, and an empty key (nothing to load) is never watched. Returns a ref
// that turns true once, and stays true.
export function useNearView(target, key) {
  const near = shallowRef(seen.has(key));
  let stop = null;
  onMounted(() => {
    if (near.value || !key) return;
    const reached = () => {
      stop = null;
      seen.add(key);
      near.value = true;
    };
    const io = sharedObserver();
    if (!io) return reached();
    waiting.set(target.value, reached);
    io.observe(target.value);
    stop = () => {
      waiting.delete(target.value);
      io.unobserve(target.value);
    };
  });
  onBeforeUnmount(() => stop?.());
  return near;
}
