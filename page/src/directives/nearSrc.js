// v-near-src="url": an image whose picture is asked for only once its card
// comes within one screen of the view. The web view's own lazy loading
// (loading="lazy") would hold each picture back again until it is in view, so
// pictures would appear only after the card has scrolled in.
//
// The card (the image's nearest `[data-near-root]` ancestor) is what is
// looked at: its box is always laid out, while the image inside a card that
// is out of view may have none. The window is the page's scroller: the cards
// that wait are looked at by their boxes in the frame after one is made or
// drawn again, and after each scroll (of the window or of any scroller in it). (Not with an IntersectionObserver: the web view's
// stops telling about boxes some 16 million pixels down the page, which a
// grid of a million files passes half-way.) src is set as an attribute only
// when there is an address: setting the property to nothing fails the image,
// and a failed thumbnail stays hidden. Without animation frames every picture
// is asked for at once.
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

// Cards waiting to come near: card -> { img, url, frames }, `frames` the
// frames in a row it has been found near.
const waiting = new Map();
// Cards that came near, waiting for their turn, in the order they go.
const queue = [];
// Images whose picture is out, and those of them taken out of the page.
const loading = new Set();
const left = new WeakSet();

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

// Looks at the cards that wait, once a frame while any of them is near or
// was just made. One near for the second frame running takes its place in
// the queue if it is in view; one a screen away, a frame after that. The
// boxes are read just after a frame is drawn, when the layout is the one
// just drawn: read before, they would make the web view lay the page out
// ahead of its time, in the frame that shows a keystroke or a scroll.
let looking = false;
const afterFrame = (run) => requestAnimationFrame(() => setTimeout(run, 0));
function look() {
  if (looking) return;
  looking = true;
  afterFrame(() => {
    looking = false;
    const screen = window.innerHeight;
    let again = false;
    for (const [card, wanted] of waiting) {
      const box = card.getBoundingClientRect();
      if (box.bottom <= -screen || box.top >= 2 * screen) {
        wanted.frames = 0;
        continue;
      }
      wanted.frames += 1;
      const inView = box.bottom > 0 && box.top < screen;
      if (wanted.frames < (inView ? 2 : 3)) {
        again = true;
        continue;
      }
      waiting.delete(card);
      enqueue(wanted.img, wanted.url, inView);
    }
    pump();
    if (again) look();
  });
}

let watching = false;
function watchScrolling() {
  if (watching) return;
  watching = true;
  // The window's scrolling, and any scroller's in the page.
  document.addEventListener('scroll', look, { capture: true, passive: true });
  window.addEventListener('resize', look, { passive: true });
}

// The element whose coming near counts for an image: its card, or itself.
const watchedFor = (img) => img.closest('[data-near-root]') ?? img;

export const vNearSrc = {
  mounted(img, { value: url }) {
    if (!url) return;
    if (typeof requestAnimationFrame !== 'function') return img.setAttribute('src', url);
    if (seen.has(url)) {
      enqueue(img, url, true);
      return pump();
    }
    watchScrolling();
    waiting.set(watchedFor(img), { img, url, frames: 0 });
    look();
  },
  // A card drawn again may have moved without a scroll (a filter, a sort):
  // the cards that wait are looked at again.
  updated() {
    if (waiting.size > 0) look();
  },
  // An image taken out of the page keeps its decoded picture until the element
  // itself is collected; letting go of the address lets the web view drop it
  // at once, so rows scrolled far away cost no memory. One whose picture is
  // still out lets go of it when it comes.
  beforeUnmount(img) {
    waiting.delete(watchedFor(img));
    const queued = queue.findIndex((entry) => entry.img === img);
    if (queued !== -1) queue.splice(queued, 1);
    if (loading.has(img)) left.add(img);
    else img.removeAttribute('src');
  },
};
