import { t } from '../i18n/index.js';

// The player's review keys: what each key asks of the player, the playback
// speeds it steps through, and the frame rate it steps frames at.

export const SPEEDS = Object.freeze([0.5, 0.75, 1, 1.25, 1.5, 1.75, 2]);
export const DEFAULT_FPS = 25;
export const SKIP_SECONDS = 10;
export const ARROW_SECONDS = 5;

const DIGITS = Object.fromEntries(
  [...'0123456789'].map((digit) => [digit, { kind: 'seekFraction', fraction: Number(digit) / 10 }]),
);

// A row's words: the keys as listed and what they do, read from the
// catalogue whenever the list is shown (see withWords).
const words = (keysOf, whatOf) => ({ keysOf, whatOf });
function withWords({ keysOf, whatOf, ...row }) {
  return Object.defineProperties(row, {
    keys: { get: keysOf, enumerable: true },
    what: { get: whatOf, enumerable: true },
  });
}

// Every key of the player, one row per line of the list the player shows, in
// its order: the keys as listed, what they do, and the action each key asks
// for (by KeyboardEvent.key, letters in lower case). An action is named by
// its `kind`; the rest of it is what that action needs, and `keepsDefault`
// where the key's default is left to the browser (the arrows and Escape, as
// they always have). A row may hold only `when` the player is 'paused' or has
// 'marks'. Escape acts with modifiers held and from a text field too: it
// always gets the user out.
export const REVIEW_KEYS = Object.freeze(
  [
    {
      ...words(
        () => t('keys.toggle.keys'),
        () => t('keys.toggle.what'),
      ),
      actions: { ' ': { kind: 'toggle' }, k: { kind: 'toggle' } },
    },
    {
      ...words(
        () => t('keys.skip.keys'),
        () => t('keys.skip.what'),
      ),
      actions: { j: { kind: 'seekBy', seconds: -SKIP_SECONDS }, l: { kind: 'seekBy', seconds: SKIP_SECONDS } },
    },
    {
      ...words(
        () => t('keys.arrows.keys'),
        () => t('keys.arrows.what'),
      ),
      actions: {
        ArrowLeft: { kind: 'seekBy', seconds: -ARROW_SECONDS, keepsDefault: true },
        ArrowRight: { kind: 'seekBy', seconds: ARROW_SECONDS, keepsDefault: true },
      },
    },
    {
      ...words(
        () => t('keys.frame.keys'),
        () => t('keys.frame.what'),
      ),
      actions: { ',': { kind: 'frame', step: -1 }, '.': { kind: 'frame', step: 1 } },
      when: 'paused',
    },
    {
      ...words(
        () => t('keys.speed.keys'),
        () => t('keys.speed.what'),
      ),
      actions: { '<': { kind: 'speed', step: -1 }, '>': { kind: 'speed', step: 1 } },
    },
    {
      ...words(
        () => t('keys.digits.keys'),
        () => t('keys.digits.what'),
      ),
      actions: DIGITS,
    },
    {
      ...words(
        () => t('keys.span.keys'),
        () => t('keys.span.what'),
      ),
      actions: { PageUp: { kind: 'span', direction: -1 }, PageDown: { kind: 'span', direction: 1 } },
      when: 'marks',
    },
    {
      ...words(
        () => t('keys.mute.keys'),
        () => t('keys.mute.what'),
      ),
      actions: { m: { kind: 'mute' } },
    },
    {
      ...words(
        () => t('keys.fullscreen.keys'),
        () => t('keys.fullscreen.what'),
      ),
      actions: { f: { kind: 'fullscreen' } },
    },
    {
      ...words(
        () => t('keys.help.keys'),
        () => t('keys.help.what'),
      ),
      actions: { '?': { kind: 'help' } },
    },
    {
      ...words(
        () => t('keys.close.keys'),
        () => t('keys.close.what'),
      ),
      actions: { Escape: { kind: 'close', keepsDefault: true } },
      anyModifiers: true,
      inTextFields: true,
    },
  ].map(withWords),
);

// Each key with its action and the row that holds it.
const BY_KEY = new Map(
  REVIEW_KEYS.flatMap((row) =>
    Object.entries(row.actions).map(([key, action]) => [key, { action: Object.freeze(action), row }]),
  ),
);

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

const held = (event) => event.ctrlKey || event.altKey || event.metaKey;

// What a key press asks of the player: the action of its row in REVIEW_KEYS,
// or null for a key that is none of them, that comes with Ctrl, Alt or Meta
// (the menus' shortcuts), that is typed into a text field, or whose row does
// not hold now. Frames step only while `paused`; spans are jumped between
// only when the player `hasMarks`.
export function reviewAction(event, { paused = false, hasMarks = false } = {}) {
  const { key } = event;
  if (typeof key !== 'string') return null;
  const found = BY_KEY.get(key.length === 1 ? key.toLowerCase() : key);
  if (!found) return null;
  const { action, row } = found;
  if (held(event) && !row.anyModifiers) return null;
  if (isTextEntry(event.target) && !row.inTextFields) return null;
  if ((row.when === 'paused' && !paused) || (row.when === 'marks' && !hasMarks)) return null;
  return action;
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
