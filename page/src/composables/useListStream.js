import { onScopeDispose } from 'vue';
import { streamInvoke } from '../host.js';
import { adoptOrders, growingTable, SORT_KEYS } from '../lib/files.js';
import { whenPainted } from '../lib/frames.js';

// The whole library as it streams in. Each piece goes into a growing table
// as it comes (its columns worked out once) and on to a worker, which works
// out the order on screen for what came so far; every table it answers for
// goes to `show(table, { final, complete })`, the last one with `final`, and
// with `complete` too when the whole list came. Nothing that takes longer
// than one piece runs on the main thread. Without a worker (a plain test
// document) each piece's table is shown as it comes, ordered on the spot.
//
// The last table's other orders are worked out after it is shown: until
// each comes, its key is in the table's `awaiting`, and `ordered()` is
// called as they come (and when the worker gives up on them).
//
// `start(args, { whole, opening })` resolves with { ok, value | error,
// count } once the last table has been shown, or with null when a newer
// start or `stop()` superseded it; that aborts its read and drops its
// worker. `whole(count)` says whether a list that came to its end is the
// whole one (`complete`): a first page that came back full is not. An
// `opening` stream has nothing of its list on screen before it: its first
// piece is shown as it comes, ordered where it is shown (it is small, and
// the worker has only started), and painted before the rest is read. A
// stream asks after the next paint, so that what the page drew before it
// is on screen first, unless `afterPaint` is false (an opening stream's
// default: there is nothing to wait for).

// How many files at least go to the worker in one message between asks.
const SEND_EVERY = 4096;
// How often at most the grid grows while the list streams in: each step
// orders, filters and draws the whole list so far, time the pieces still
// to come would rather have.
const GROW_EVERY_MS = 250;

export function useListStream({ sortKey, show, ordered = () => {}, command = 'get_files' }) {
  let current = null;

  function stop() {
    current?.stop();
    current = null;
  }

  function startWorker() {
    if (typeof Worker !== 'function') return null;
    try {
      return new Worker(new URL('../lib/orders.worker.js', import.meta.url), { type: 'module' });
    } catch {
      return null;
    }
  }

  async function start(args, { whole = () => true, opening = false, afterPaint = !opening } = {}) {
    stop();
    const control = new AbortController();
    const table = growingTable();
    let worker = startWorker();
    let later = null;
    const mine = {
      stop() {
        control.abort();
        clearTimeout(later);
        worker?.terminate();
      },
    };
    current = mine;
    const live = () => current === mine;

    let asking = false;
    let outcome = null;
    let finished;
    const shownAll = new Promise((resolve) => {
      finished = resolve;
    });
    const finish = (shown) => {
      show(shown, { final: true, complete: outcome.ok && whole(table.count) });
      finished();
    };
    // The worker gets the files as they come, a few thousand at a time: a
    // message per piece is a thousand messages for a million files, and
    // one with every file since the last ask copies its names for longer
    // than a frame.
    let sent = 0;
    const send = (order) => {
      const append = sent < table.count ? table.since(sent) : null;
      sent = table.count;
      const transfer = append ? [append.times.buffer, append.sizes.buffer] : [];
      worker.postMessage({ id: 0, append, order }, transfer);
    };
    let askedAt = -Infinity;
    const ask = (keys) => {
      asking = true;
      askedAt = performance.now();
      send({ count: table.count, sortKeys: keys });
    };
    // The order on screen for what came so far, once the last step is old
    // enough; at once when the whole list is in.
    const askSoon = () => {
      if (asking) return;
      const wait = askedAt + GROW_EVERY_MS - performance.now();
      if (outcome || wait <= 0) {
        clearTimeout(later);
        later = null;
        ask([sortKey.value]);
      } else {
        later ??= setTimeout(() => {
          later = null;
          if (live() && !asking) ask([sortKey.value]);
        }, wait);
      }
    };
    let last = null;
    const giveUpWorker = () => {
      worker?.terminate();
      worker = null;
      asking = false;
      if (!live()) return;
      // Orders still awaited are worked out where they are asked for.
      if (last) {
        last.awaiting = null;
        ordered();
      } else if (outcome) finish(table.snapshot());
    };
    if (worker) {
      worker.onerror = giveUpWorker;
      worker.onmessage = ({ data }) => {
        asking = false;
        if (!live()) return;
        // The other orders of the last table, worked out after it was shown.
        if (last) {
          adoptOrders(last, data.orders);
          for (const key of Object.keys(data.orders)) last.awaiting?.delete(key);
          if (!last.awaiting?.size) worker.terminate();
          ordered();
          return;
        }
        const shown = table.snapshot(data.count);
        adoptOrders(shown, data.orders);
        if (outcome && data.count === table.count) {
          last = shown;
          finish(shown);
          // The quick orders first, each field on its own, names last.
          const rest = SORT_KEYS.filter((key) => !shown.orders.has(key));
          shown.awaiting = new Set(rest);
          for (const field of ['time', 'size', 'name']) {
            const keys = rest.filter((key) => key.startsWith(`${field}_`));
            if (keys.length > 0) ask(keys);
          }
          return;
        }
        show(shown, { final: false, complete: false });
        if (table.count > data.count || outcome) askSoon();
      };
    }

    const onPiece = (piece) => {
      if (!live() || piece.length === 0) return;
      const opened = opening && table.count === 0;
      table.add(piece);
      // Without a worker every piece's table is ordered where it is shown.
      if (!worker || opened) show(table.snapshot(), { final: false, complete: false });
      if (!worker) return undefined;
      if (opened) {
        send(null);
        return whenPainted();
      }
      if (table.count - sent >= SEND_EVERY) send(null);
      askSoon();
      return undefined;
    };
    outcome = await streamInvoke(command, args, { onPiece, signal: control.signal, afterPaint }).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
    if (!live()) return null;
    if (!worker) finish(table.snapshot());
    else askSoon();
    await shownAll;
    if (!live()) return null;
    return { ...outcome, count: table.count };
  }

  onScopeDispose(stop);
  return { start, stop };
}
