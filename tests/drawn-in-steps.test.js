import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, shallowRef } from 'vue';
import { useDrawnInSteps } from '../src/composables/useDrawnInSteps.js';

// Frames are the test's to give: each frame runs the animation-frame
// callbacks, then the tasks they queued.
let frameCallbacks = [];
beforeEach(() => {
  vi.useFakeTimers();
  frameCallbacks = [];
  vi.stubGlobal('requestAnimationFrame', (callback) => frameCallbacks.push(callback));
  vi.stubGlobal('cancelAnimationFrame', (id) => {
    frameCallbacks[id - 1] = null;
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function frame() {
  const callbacks = frameCallbacks;
  frameCallbacks = [];
  for (const callback of callbacks) callback?.();
  vi.runOnlyPendingTimers();
}

const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);

function setUp(entries) {
  const scope = effectScope();
  const list = shallowRef(entries);
  const drawn = scope.run(() => useDrawnInSteps(list, (n) => n, { first: 10, step: 20 }));
  return { scope, list, drawn };
}

describe('useDrawnInSteps', () => {
  it('draws a long list a screen first, then a step per frame, in its own order', () => {
    const { drawn } = setUp(range(0, 45));
    expect(drawn.value).toEqual(range(0, 10));
    // The first screen is shown in a frame of its own.
    frame();
    expect(drawn.value).toEqual(range(0, 10));
    frame();
    expect(drawn.value).toEqual(range(0, 30));
    frame();
    expect(drawn.value).toEqual(range(0, 45));
    frame();
    expect(frameCallbacks).toHaveLength(0);
  });

  it('keeps what is drawn and draws the new entries among the first at once', async () => {
    const { list, drawn } = setUp(range(0, 40).filter((n) => n % 4 === 0));
    expect(drawn.value).toEqual([0, 4, 8, 12, 16, 20, 24, 28, 32, 36]);
    // Few new entries: all at once.
    list.value = range(0, 40).filter((n) => n % 2 === 0);
    await nextTick();
    expect(drawn.value).toEqual(list.value);
    list.value = range(0, 40);
    await nextTick();
    expect(drawn.value).toEqual([...range(0, 10), ...range(10, 40).filter((n) => n % 2 === 0)]);
    frame();
    frame();
    expect(drawn.value).toEqual([...range(0, 30), ...range(30, 40).filter((n) => n % 2 === 0)]);
    frame();
    expect(drawn.value).toEqual(range(0, 40));
  });

  it('draws a reordered list a screen first and the rest again in steps', async () => {
    const { list, drawn } = setUp(range(0, 30));
    frame();
    frame();
    expect(drawn.value).toEqual(range(0, 30));
    // Filtering down keeps the order: drawn at once.
    list.value = range(0, 30).filter((n) => n % 3);
    await nextTick();
    expect(drawn.value).toEqual(list.value);
    list.value = range(0, 30).reverse();
    await nextTick();
    expect(drawn.value).toEqual(range(20, 30).reverse());
    frame();
    frame();
    expect(drawn.value).toEqual(list.value);
  });

  it('a change stops the steps of the one before, and so does the end of its owner', async () => {
    const { scope, list, drawn } = setUp(range(0, 100));
    list.value = range(200, 205);
    await nextTick();
    expect(drawn.value).toEqual(range(200, 205));
    frame();
    expect(drawn.value).toEqual(range(200, 205));

    list.value = range(300, 400);
    await nextTick();
    frame();
    scope.stop();
    frame();
    expect(drawn.value).toEqual(range(300, 310));
  });

  it('asks a first count given as a function at each change', async () => {
    let fits = 5;
    const scope = effectScope();
    const list = shallowRef(range(0, 50));
    const drawn = scope.run(() => useDrawnInSteps(list, (n) => n, { first: () => fits, step: 20 }));
    expect(drawn.value).toEqual(range(0, 5));
    fits = 8;
    list.value = range(100, 150);
    await nextTick();
    expect(drawn.value).toEqual(range(100, 108));
    scope.stop();
  });
});
