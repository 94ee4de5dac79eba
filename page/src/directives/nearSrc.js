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
// Without IntersectionObserver every picture is asked for at once.
//
// After a jump (End, a drag of the scroll bar) the cards in view get their
// pictures first, and the cards that left the page cost the server nothing:
//  - a card asks a frame after it came near, if it is near still, so the
//    cards a drag passes over, gone within that frame, never ask;
//  - of the cards that came near together, those in view go first, those a
//    screen away a frame later;
//  - no more than AT_ONCE pictures are out at a time, as many as the web
//    view opens connections to one server: the others wait here, in view
//    first, and a card that leaves the page while waiting never asks. The
//    web view does not give up a load whose image has left the page, so a
//    picture that is out stays counted until its answer comes (or for
//    LOAD_LIMIT_MS at most), and its image lets go of it then.
const AT_ONCE = 6;
const LOAD_LIMIT_MS = 15000;

// Cards watched until they come near: card -> { img, url }.
const waiting = new Map();
// The cards waiting that are within a screen of the view as last seen.
const near = new Set();
// Cards that came near, waiting for their turn, in the order they go.
const queue = [];
// Images whose picture is out, and those of them taken out of the page.
const loading = new Set();
const left = new WeakSet();
let observer;

// Whether the card of an entry is in the window itself, not only near it.
// An entry without a box counts as in view.
function inView({ boundingClientRect: box }) {
  return !box || (box.bottom > 0 && box.top < window.innerHeight);
}

// Addresses that have been asked for once. An image that is made again for
// one of them, after a filter hid its card and brought it back, goes first:
// its picture is most likely kept by the web view and shows in that frame.
const seen = new Set();

function load(img, url) {
  seen.add(url);
  loading.add(img);
  let timer = 0;
  const done = () => {
    if (!loading.delete(img)) return;
    clearTimeout(timer);
    img.removeEventListener('load', done);
    img.removeEventListener('error', done);
    // Its card left while the picture came: let go of it now.
    if (left.has(img)) img.removeAttribute('src');
    pump();
  };
  img.addEventListener('load', done);
  img.addEventListener('error', done);
  timer = setTimeout(done, LOAD_LIMIT_MS);
  img.setAttribute('src', url);
}

// Starts what waits, in its order, while there is room.
function pump() {
  while (loading.size < AT_ONCE && queue.length > 0) {
    const { img, url } = queue.shift();
    load(img, url);
  }
}

// A card's turn comes: those in view (`first`) go before the rest, and
// after those queued before them in view.
function enqueue(img, url, first) {
  const entry = { img, url, first };
  if (first) {
    const at = queue.findIndex((other) => !other.first);
    queue.splice(at === -1 ? queue.length : at, 0, entry);
  } else {
    queue.push(entry);
  }
}

// A card that came near and is near still takes its place in the queue; a
// card taken out of the page, or gone out of reach, meanwhile asks for
// nothing.
function reach(target, first) {
  const wanted = waiting.get(target);
  if (!wanted || !near.has(target)) return;
  waiting.delete(target);
  near.delete(target);
  observer.unobserve(target);
  enqueue(wanted.img, wanted.url, first);
}

function sharedObserver() {
  if (observer === undefined) {
    observer =
      typeof IntersectionObserver === 'function'
        ? new IntersectionObserver(
            (entries) => {
              const first = [];
              const later = [];
              for (const entry of entries) {
                if (!entry.isIntersecting) {
                  near.delete(entry.target);
                  continue;
                }
                near.add(entry.target);
                (inView(entry) ? first : later).push(entry.target);
              }
              if (first.length + later.length === 0) return;
              requestAnimationFrame(() => {
                first.forEach((target) => reach(target, true));
                pump();
                if (later.length === 0) return;
                requestAnimationFrame(() => {
                  later.forEach((target) => reach(target, false));
                  pump();
                });
              });
            },
            { rootMargin: '100% 0px' },
          )
        : null;
  }
  return observer;
}

// The element whose coming near counts for an image: its card, or itself.
const watchedFor = (img) => img.closest('[data-near-root]') ?? img;

export const vNearSrc = {
  mounted(img, { value: url }) {
    if (!url) return;
    const io = sharedObserver();
    if (!io) return img.setAttribute('src', url);
    if (seen.has(url)) {
      enqueue(img, url, true);
      return pump();
    }
    const card = watchedFor(img);
    waiting.set(card, { img, url });
    io.observe(card);
  },
  // An image taken out of the page keeps its decoded picture until the element
  // itself is collected; letting go of the address lets the web view drop it
  // at once, so rows scrolled far away cost no memory. One whose picture is
  // still out lets go of it when it comes.
  beforeUnmount(img) {
    const card = watchedFor(img);
    near.delete(card);
    if (waiting.delete(card)) observer.unobserve(card);
    const queued = queue.findIndex((entry) => entry.img === img);
    if (queued !== -1) queue.splice(queued, 1);
    if (loading.has(img)) left.add(img);
    else img.removeAttribute('src');
  },
};
