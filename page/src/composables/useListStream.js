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
export function useListStream({ sortKey, show, command = 'get_files' }) {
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
    const mine = {
      stop() {
        control.abort();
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
    const ask = (keys) => {
      asking = true;
      worker.postMessage({ id: 0, order: { count: table.count, sortKeys: keys } });
    };
    const giveUpWorker = () => {
      worker?.terminate();
      worker = null;
      asking = false;
      if (live() && outcome) finish(table.snapshot());
    };
    if (worker) {
      let last = null;
      worker.onerror = giveUpWorker;
      worker.onmessage = ({ data }) => {
        asking = false;
        if (!live()) return;
        // The other orders of the last table, worked out after it was shown.
        if (last) {
          adoptOrders(last, data.orders);
          worker.terminate();
          return;
        }
        const shown = table.snapshot(data.count);
        adoptOrders(shown, data.orders);
        if (outcome && data.count === table.count) {
          last = shown;
          finish(shown);
          ask(SORT_KEYS.filter((key) => !shown.orders.has(key)));
          return;
        }
        show(shown, { final: false, complete: false });
        if (table.count > data.count || outcome) ask([sortKey.value]);
      };
    }

    const onPiece = (piece) => {
      if (!live() || piece.length === 0) return;
      const opened = opening && table.count === 0;
      const columns = table.add(piece);
      // Without a worker every piece's table is ordered where it is shown.
      if (!worker || opened) show(table.snapshot(), { final: false, complete: false });
      if (!worker) return undefined;
      worker.postMessage({ append: columns }, [columns.times.buffer, columns.sizes.buffer]);
      if (opened) return whenPainted();
      if (!asking) ask([sortKey.value]);
      return undefined;
    };
    outcome = await streamInvoke(command, args, { onPiece, signal: control.signal, afterPaint }).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
    if (!live()) return null;
    if (!worker) finish(table.snapshot());
    else if (!asking) ask([sortKey.value]);
    await shownAll;
    if (!live()) return null;
    return { ...outcome, count: table.count };
  }

  onScopeDispose(stop);
  return { start, stop };
}
