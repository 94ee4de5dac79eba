import { onScopeDispose } from 'vue';
import { adoptOrders, fileNames, sortKeys } from '../lib/files.js';

// Lists at least this long have their orders worked out in a worker as they
// arrive; a shorter one sorts in a moment wherever it is asked.
const WORKER_FROM = 2000;

// Every order of each large list the view receives, worked out in a worker
// while the person looks at the list, and joined to its table when done. An
// order asked for before then is worked out on the spot, as without a worker.
export function useFileOrders() {
  let worker = null;
  let latest = 0;
  const pending = new Map();

  function startWorker() {
    const started = new Worker(new URL('../lib/orders.worker.js', import.meta.url), { type: 'module' });
    started.onmessage = ({ data }) => {
      const waiting = pending.get(data.id);
      pending.delete(data.id);
      if (waiting) adoptOrders(waiting, data.orders);
    };
    return started;
  }

  function prepare(table) {
    // A list that came in pieces had its orders worked out as it came.
    if (table.streamed || table.count < WORKER_FROM || typeof Worker !== 'function') return;
    try {
      worker ??= startWorker();
    } catch {
      return;
    }
    const id = ++latest;
    // Only the latest list is worth an answer.
    pending.clear();
    pending.set(id, table);
    worker.postMessage({
      id,
      names: fileNames(table),
      times: Float64Array.from(sortKeys(table, 'time')),
      sizes: Float64Array.from(table.sizes),
    });
  }

  onScopeDispose(() => worker?.terminate());
  return { prepare };
}
