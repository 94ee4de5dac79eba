// Works out every order of a received list off the main thread, so that the
// first pick of a sort in a large library shows at once. Gets the names, the
// time keys and the sizes; answers with one order per sort key.
//
// A list that arrives in pieces comes as { append, order } messages: the
// names (as runs of joined texts), time keys and sizes of the entries that
// came since the last one, and, or null, the sort keys whose orders are
// wanted for the first `count` entries.
import { ordersByKeys, SORT_KEYS, textsOf } from './files.js';

const ordersOf = (keys, sortKeys) => ordersByKeys((field) => keys[field](), sortKeys);

function answer(id, count, orders) {
  self.postMessage(
    { id, count, orders },
    Object.values(orders).map((order) => order.buffer),
  );
}

const arrived = { names: [], times: new Float64Array(1024), sizes: new Float64Array(1024), count: 0 };

function append({ names, times, sizes }) {
  const needed = arrived.count + times.length;
  if (needed > arrived.times.length) {
    const room = Math.max(needed, arrived.times.length * 2);
    for (const column of ['times', 'sizes']) {
      const grown = new Float64Array(room);
      grown.set(arrived[column].subarray(0, arrived.count));
      arrived[column] = grown;
    }
  }
  arrived.times.set(times, arrived.count);
  arrived.sizes.set(sizes, arrived.count);
  for (const joined of names) for (const name of textsOf(joined)) arrived.names.push(name);
  arrived.count = needed;
}

self.onmessage = ({ data }) => {
  if ('append' in data) {
    if (data.append) append(data.append);
    if (!data.order) return;
    const count = Math.min(data.order.count, arrived.count);
    // The keys are read in place, not copied: a million names or times
    // copied for every order asked would be garbage that outgrows the list.
    const keys = {
      name: () => (count === arrived.names.length ? arrived.names : arrived.names.slice(0, count)),
      time: () => arrived.times.subarray(0, count),
      size: () => arrived.sizes.subarray(0, count),
    };
    answer(data.id, count, ordersOf(keys, data.order.sortKeys));
    return;
  }
  const { id, names, times, sizes } = data;
  answer(id, names.length, ordersOf({ name: () => names, time: () => times, size: () => sizes }, SORT_KEYS));
};
