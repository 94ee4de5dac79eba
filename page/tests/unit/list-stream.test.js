// The streamed list with its orders worker: an opening stream's first piece
// is on screen at once and painted before the rest is read; other pieces
// show when the worker has ordered them; the last table says whether the
// whole list came.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, ref } from 'vue';
import { streamInvoke } from '../../src/host.js';
import { useListStream } from '../../src/composables/useListStream.js';
import { makeFiles } from '../../../testing/fixtures.js';

vi.mock('../../src/host.js', () => ({ streamInvoke: vi.fn() }));

// A worker that orders nothing itself (the page orders on the spot what it
// shows without orders) and answers each ask with the count it was asked for.
class FakeWorker {
  static made = [];
  constructor() {
    this.posted = [];
    this.terminated = false;
    FakeWorker.made.push(this);
  }
  postMessage(message) {
    this.posted.push(message);
    if (message.order) queueMicrotask(() => this.onmessage?.({ data: { count: message.order.count, orders: {} } }));
  }
  terminate() {
    this.terminated = true;
  }
}

const library = makeFiles(3000);
let scope;
let call;
beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
  // Each call hands its pieces out as the test says, and ends when told.
  streamInvoke.mockImplementation(
    (name, args, { onPiece, afterPaint }) =>
      new Promise((resolve, reject) => {
        call = { args, afterPaint, onPiece, resolve, reject };
      }),
  );
});
afterEach(() => {
  scope?.stop();
  vi.unstubAllGlobals();
});

function streaming(options) {
  const shown = [];
  scope = effectScope();
  const stream = scope.run(() =>
    useListStream({
      sortKey: ref('time_desc'),
      show: (table, flags) => shown.push({ count: table.count, ...flags }),
    }),
  );
  const outcome = stream.start({ pageSize: 500, most: 1000000 }, options);
  return { shown, outcome, stream };
}
const settle = () => new Promise((resume) => setTimeout(resume, 0));

describe('useListStream with its worker', () => {
  it('an opening stream shows its first piece at once and holds the read until it is painted', async () => {
    const { shown, outcome } = streaming({ whole: (count) => count !== 500, opening: true });
    expect(call.afterPaint).toBe(false);
    const held = call.onPiece(library.slice(0, 1000));
    expect(shown).toEqual([{ count: 1000, final: false, complete: false }]);
    expect(typeof held?.then).toBe('function');
    // Its columns went to the worker, with no ask for its order.
    const [worker] = FakeWorker.made;
    expect(worker.posted.map((message) => [message.append?.times.length, message.order])).toEqual([[1000, null]]);
    await held;

    expect(call.onPiece(library.slice(1000, 2500))).toBeUndefined();
    await settle();
    expect(shown.at(-1)).toEqual({ count: 2500, final: false, complete: false });
    call.resolve(2500);
    expect(await outcome).toMatchObject({ ok: true, count: 2500 });
    expect(shown.at(-1)).toEqual({ count: 2500, final: true, complete: true });
  });

  it('a stream after a painted page waits for the paint to ask, and shows its pieces once ordered', async () => {
    const { shown, outcome } = streaming();
    expect(call.afterPaint).toBe(true);
    expect(call.onPiece(library.slice(0, 1000))).toBeUndefined();
    expect(shown).toEqual([]);
    await settle();
    expect(shown).toEqual([{ count: 1000, final: false, complete: false }]);
    call.resolve(1000);
    expect(await outcome).toMatchObject({ ok: true, count: 1000 });
    expect(shown.at(-1)).toEqual({ count: 1000, final: true, complete: true });
  });

  it.each([
    ['a page that came back exactly full is not the whole list', 500, null, false],
    ['a shorter one is', 300, null, true],
    ['nor is a list cut off halfway', 1000, new Error('cut'), false],
  ])('%s', async (_, count, failure, complete) => {
    const { shown, outcome } = streaming({ whole: (n) => n !== 500, opening: true });
    await call.onPiece(library.slice(0, count));
    if (failure) call.reject(failure);
    else call.resolve(count);
    expect(await outcome).toMatchObject({ ok: !failure, count });
    expect(shown.at(-1)).toEqual({ count, final: true, complete });
  });

  it('a newer start supersedes one still reading: its pieces are dropped and its worker ended', async () => {
    const { shown, outcome, stream } = streaming({ opening: true });
    const stale = call;
    await stale.onPiece(library.slice(0, 1000));
    const fresh = stream.start({ pageSize: 1000000 });
    expect(FakeWorker.made[0].terminated).toBe(true);
    stale.onPiece(library.slice(1000, 2000));
    stale.resolve(2000);
    expect(await outcome).toBeNull();
    expect(shown).toHaveLength(1);
    call.resolve(0);
    expect(await fresh).toMatchObject({ ok: true, count: 0 });
  });
});
