import { vi } from 'vitest';

// host.js's streamInvoke over a mocked invoke, as a bridge that cannot
// stream has it: the whole list as one piece.
export const streamedByInvoke =
  (invoke) =>
  async (name, args, { onPiece }) => {
    const list = await invoke(name, args);
    onPiece(list);
    return list.length;
  };

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// jsdom has no media playback; this stands in for the element's clock and
// paused state.
export function fakeVideo(el, { duration = NaN } = {}) {
  const state = { currentTime: 0, duration, paused: true };
  Object.defineProperties(el, {
    currentTime: {
      configurable: true,
      get: () => state.currentTime,
      set: (v) => {
        state.currentTime = v;
      },
    },
    duration: { configurable: true, get: () => state.duration },
    paused: { configurable: true, get: () => state.paused },
    play: {
      configurable: true,
      value: vi.fn(() => {
        if (state.paused) {
          state.paused = false;
          el.dispatchEvent(new Event('play'));
        }
        return Promise.resolve();
      }),
    },
    pause: {
      configurable: true,
      value: vi.fn(() => {
        if (!state.paused) {
          state.paused = true;
          el.dispatchEvent(new Event('pause'));
        }
      }),
    },
    load: { configurable: true, value: vi.fn() },
  });
  return state;
}

// Lets a few animation frames pass: a card near the view asks for its
// picture a frame or two after it came.
export const framesPass = (count = 4) =>
  new Promise((resolve) => {
    let left = count;
    const step = () => (--left === 0 ? setTimeout(resolve, 0) : requestAnimationFrame(step));
    requestAnimationFrame(step);
  });

export const SETTINGS = { base_url: 'http://127.0.0.1:3002', api_key: 'abcde_key' };

// A stand-in for the host's bridge, as the real page sees it: each command is
// answered from `answers`, by a value or by a function of the arguments that
// returns one (or a promise); a command it does not know is refused as the
// host refuses it. The calls are on the returned mock.
export function standInHost(answers = {}) {
  const invoke = vi.fn((name, args) => {
    if (!(name in answers)) return Promise.reject(`Command ${name} not found`);
    const answer = answers[name];
    return Promise.resolve(typeof answer === 'function' ? answer(args) : answer);
  });
  globalThis.__HOST_INTERNALS__ = { invoke };
  return invoke;
}

export const namesCalled = (invoke) => invoke.mock.calls.map(([name]) => name);

// A stand-in IntersectionObserver that a test drives: every one made is kept
// in `observers`, and `bringNear` reports what the test says has come into
// range. Install it with vi.stubGlobal('IntersectionObserver', FakeObserver).
export const observers = [];
export class FakeObserver {
  constructor(callback, options) {
    this.callback = callback;
    this.options = options;
    this.watched = new Set();
    observers.push(this);
  }
  observe(el) {
    this.watched.add(el);
  }
  unobserve(el) {
    this.watched.delete(el);
  }
  disconnect() {
    this.watched.clear();
  }
  bringNear(els) {
    this.callback(els.filter((el) => this.watched.has(el)).map((target) => ({ target, isIntersecting: true })));
  }
}
