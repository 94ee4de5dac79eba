import { onBeforeUnmount, onMounted, ref } from 'vue';

// Durations of videos, read from their metadata alone: a video element that
// is never put in the page loads the stream's header and no more, and lets
// go of it as soon as the duration is known. A few at a time, so that a
// person seen in many files does not open a connection per file at once.
const AT_ONCE = 2;
const GIVE_UP_MS = 20000;

const known = new Map(); // stream URL -> seconds
const asked = new Map(); // stream URL -> promise of seconds or null
const waiting = [];
let running = 0;

function readMetadata(url) {
  return new Promise((resolve) => {
    const video = document.createElement('video');
    let timer = 0;
    const done = (seconds) => {
      if (!timer) return;
      clearTimeout(timer);
      timer = 0;
      video.removeAttribute('src');
      video.load();
      resolve(seconds);
    };
    video.addEventListener('loadedmetadata', () =>
      done(Number.isFinite(video.duration) && video.duration > 0 ? video.duration : null),
    );
    video.addEventListener('error', () => done(null));
    timer = setTimeout(() => done(null), GIVE_UP_MS);
    video.preload = 'metadata';
    video.muted = true;
    video.src = url;
  });
}

function next() {
  while (running < AT_ONCE && waiting.length > 0) {
    const { url, resolve } = waiting.shift();
    running += 1;
    readMetadata(url).then((seconds) => {
      running -= 1;
      if (seconds === null) asked.delete(url);
      else known.set(url, seconds);
      resolve(seconds);
      next();
    });
  }
}

// The duration of the video at `url` in seconds, or null when its metadata
// cannot be read (which is asked again the next time).
export function readDuration(url) {
  if (known.has(url)) return Promise.resolve(known.get(url));
  let reply = asked.get(url);
  if (!reply) {
    reply = new Promise((resolve) => waiting.push({ url, resolve }));
    asked.set(url, reply);
    next();
  }
  return reply;
}

// The duration of the video at `url()`, read once the element `target` comes
// into view (at once without IntersectionObserver): a ref of seconds, null
// until then or when it cannot be read. One already read is there at once.
export function useDurationInView(target, url) {
  const duration = ref(known.get(url()) ?? null);
  let observer = null;
  let gone = false;

  const read = () =>
    readDuration(url()).then((seconds) => {
      if (!gone) duration.value = seconds;
    });

  onMounted(() => {
    if (duration.value !== null) return;
    if (typeof IntersectionObserver !== 'function') {
      read();
      return;
    }
    observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      observer = null;
      read();
    });
    observer.observe(target.value);
  });
  onBeforeUnmount(() => {
    gone = true;
    observer?.disconnect();
  });
  return duration;
}
