// v-near-src="url": an image whose picture is asked for only once its card
// comes within one screen of the view. The web view's own lazy loading
// (loading="lazy") would hold each picture back again until it is in view, so
// pictures would appear only after the card has scrolled in.
//
// The card (the image's nearest `[data-near-root]` ancestor) is what is
// watched: its box is always laid out, while the image inside a card that is
// out of view may have none. The window is the page's scroller, so one
// observer of the viewport, widened by a screen above and below, serves every
// card. src is set as an attribute only when there is an address: setting the
// property to nothing fails the image, and a failed thumbnail stays hidden.
// Without IntersectionObserver every picture is asked for at once. Of the
// cards that come near together (after a jump), those in view ask first; a
// card that leaves the page before its turn asks for nothing, and one that
// leaves while its picture loads lets go of it (its src goes).
const waiting = new Map();
let observer;

// Whether the card of an entry is in the window itself, not only near it.
// An entry without a box counts as in view.
function inView({ boundingClientRect: box }) {
  return !box || (box.bottom > 0 && box.top < window.innerHeight);
}

// Shows the picture of a card that came near and is still waiting; a card
// taken out of the page meanwhile asks for nothing.
function reach(target) {
  const show = waiting.get(target);
  if (!show) return;
  waiting.delete(target);
  observer.unobserve(target);
  show();
}

function sharedObserver() {
  if (observer === undefined) {
    observer =
      typeof IntersectionObserver === 'function'
        ? new IntersectionObserver(
            (entries) => {
              // After a jump many cards come near at once: those in view ask
              // first, those a screen away a frame later, if still there.
              const later = [];
              for (const entry of entries) {
                if (!entry.isIntersecting) continue;
                (inView(entry) ? reach : (target) => later.push(target))(entry.target);
              }
              if (later.length > 0) requestAnimationFrame(() => later.forEach(reach));
            },
            { rootMargin: '100% 0px' },
          )
        : null;
  }
  return observer;
}

// Addresses that have been near once. An image that is made again for one of
// them, after a filter hid its card and brought it back, gets its picture at
// once: it is already loaded and shows in the same frame.
const seen = new Set();

// The element whose coming near counts for an image: its card, or itself.
const watchedFor = (img) => img.closest('[data-near-root]') ?? img;

export const vNearSrc = {
  mounted(img, { value: url }) {
    if (!url) return;
    const show = () => {
      seen.add(url);
      img.setAttribute('src', url);
    };
    const io = sharedObserver();
    if (seen.has(url) || !io) return show();
    const card = watchedFor(img);
    waiting.set(card, show);
    io.observe(card);
  },
  // An image taken out of the page keeps its decoded picture until the element
  // itself is collected; letting go of the address lets the web view drop it
  // at once, so rows scrolled far away cost no memory.
  beforeUnmount(img) {
    const card = watchedFor(img);
    if (waiting.delete(card)) observer.unobserve(card);
    img.removeAttribute('src');
  },
};
