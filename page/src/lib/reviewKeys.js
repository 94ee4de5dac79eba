// The player's review keys: what each key asks of the player, the playback
// speeds it steps through, and the frame rate it steps frames at.

export const SPEEDS = Object.freeze([0.5, 0.75, 1, 1.25, 1.5, 1.75, 2]);
export const DEFAULT_FPS = 25;
export const SKIP_SECONDS = 10;

// The keys as the player lists them, in the order it lists them; `marks`
// rows only when the player marks spans.
export const KEY_LIST = Object.freeze([
  { keys: 'Space or K', what: 'Play or pause' },
  { keys: 'J / L', what: 'Back or forward 10 seconds' },
  { keys: '← / →', what: 'Back or forward 5 seconds' },
  { keys: ', / .', what: 'One frame back or forward, while paused' },
  { keys: '< / >', what: 'Slower or faster (0.5× to 2×)' },
  { keys: '0 – 9', what: 'Jump to 0 % – 90 % of the video' },
  { keys: 'Page Up / Page Down', what: 'Previous or next marked span', marks: true },
  { keys: 'M', what: 'Mute or unmute' },
  { keys: 'F', what: 'Full screen' },
  { keys: '?', what: 'Show or hide this list' },
  { keys: 'Escape', what: 'Close the player' },
]);

const TEXT_INPUTS = new Set([
  'text',
  'search',
  'email',
  'url',
  'tel',
  'password',
  'number',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
]);

// Whether keys typed at `el` are text: a text field, a text area, a list box
// (where letters pick options) or anything editable.
export function isTextEntry(el) {
  if (!el || el.nodeType !== 1) return false;
  const tag = el.localName;
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') return TEXT_INPUTS.has(el.type);
  return el.isContentEditable === true || el.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

const LETTERS = {
  j: { kind: 'seekBy', seconds: -SKIP_SECONDS },
  k: { kind: 'toggle' },
  l: { kind: 'seekBy', seconds: SKIP_SECONDS },
  m: { kind: 'mute' },
  f: { kind: 'fullscreen' },
};

// What a key press asks of the player, or null for a key that is none of the
// review keys, that comes with Ctrl, Alt or Meta (the menus' shortcuts), or
// that is typed into a text field. Frames step only while `paused`; spans
// are jumped between only when the player `hasMarks`.
export function reviewAction(event, { paused = false, hasMarks = false } = {}) {
  if (event.ctrlKey || event.altKey || event.metaKey || isTextEntry(event.target)) return null;
  const { key } = event;
  if (typeof key !== 'string') return null;
  if (key.length === 1 && key >= '0' && key <= '9') return { kind: 'seekFraction', fraction: Number(key) / 10 };
  switch (key) {
    case ',':
      return paused ? { kind: 'frame', step: -1 } : null;
    case '.':
      return paused ? { kind: 'frame', step: 1 } : null;
    case '<':
      return { kind: 'speed', step: -1 };
    case '>':
      return { kind: 'speed', step: 1 };
    case '?':
      return { kind: 'help' };
    case 'PageUp':
      return hasMarks ? { kind: 'span', direction: -1 } : null;
    case 'PageDown':
      return hasMarks ? { kind: 'span', direction: 1 } : null;
    default:
      return LETTERS[key.toLowerCase()] ?? null;
  }
}

// The speed one step slower (-1) or faster (1) than `rate`, within the steps;
// a rate between two steps goes to the nearer one that way.
export function nextSpeed(rate, step) {
  const now = typeof rate === 'number' && Number.isFinite(rate) ? rate : 1;
  if (step > 0) return SPEEDS.find((speed) => speed > now + 1e-9) ?? SPEEDS.at(-1);
  return SPEEDS.findLast((speed) => speed < now - 1e-9) ?? SPEEDS[0];
}

// The time `fraction` of the way through the playable range { start, end }.
export function timeAtFraction(range, fraction) {
  if (!range || !(range.end > range.start)) return null;
  return range.start + (range.end - range.start) * fraction;
}

// The frame rate of a playing video, from the media times of the frames it
// presents (requestVideoFrameCallback). A gap between two callbacks may hold
// several frames, which `presentedFrames` counts; a jump (a seek, a stall)
// is no frame interval and is left out. The median of the last intervals
// stands; until there are a few, DEFAULT_FPS does.
export function frameRateEstimator({ keep = 30, least = 5 } = {}) {
  const intervals = [];
  let last = null;
  return {
    sample(mediaTime, presentedFrames) {
      const previous = last;
      last = { mediaTime, presentedFrames };
      if (!previous) return;
      const frames =
        Number.isFinite(presentedFrames) && Number.isFinite(previous.presentedFrames)
          ? presentedFrames - previous.presentedFrames
          : 1;
      const interval = (mediaTime - previous.mediaTime) / frames;
      if (!(frames > 0) || !(interval > 1 / 240) || interval > 1 / 5) return;
      intervals.push(interval);
      if (intervals.length > keep) intervals.shift();
    },
    // A seek breaks the run of frames: the next one starts afresh.
    reset() {
      last = null;
    },
    fps() {
      if (intervals.length < least) return DEFAULT_FPS;
      const sorted = [...intervals].sort((a, b) => a - b);
      return 1 / sorted[Math.floor(sorted.length / 2)];
    },
  };
}
