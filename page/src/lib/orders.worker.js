// Works out every order of a received list off the main thread, so that the
// first pick of a sort in a large library shows at once. Gets the names, the
// time keys and the sizes; answers with one order per sort key.
//
// A list that arrives in pieces comes as { append } messages, each a piece's
// names, time keys and sizes; { order } then asks for the orders of the
// first `count` entries by the keys given.
import { flipOrder, nameRanks, orderByKeys, SORT_KEYS } from './files.js';

// Each field's keys are worked out, and sorted, once for both its
// directions: the second is the first flipped. Ranking a million names takes
// longest of all, and the sooner the last orders are done, the sooner this
// worker and its copy of the names are let go.
function ordersOf(keys, sortKeys) {
  const orders = {};
  const worked = {};
  for (const sortKey of sortKeys) {
    const [field, direction] = sortKey.split('_');
    const done = worked[field];
    if (done) {
      orders[sortKey] = done.direction === direction ? done.order.slice() : flipOrder(done.order, done.keys);
      continue;
    }
    const fieldKeys = keys[field]();
    orders[sortKey] = orderByKeys(fieldKeys, direction);
    worked[field] = { keys: fieldKeys, order: orders[sortKey], direction };
  }
  return orders;
}

function answer(id, count, orders) {
  self.postMessage(
    { id, count, orders },
    Object.values(orders).map((order) => order.buffer),
  );
}

const arrived = { names: [], times: new Float64Array(1024), sizes: new Float64Array(1024), count: 0 };

function append({ names, times, sizes }) {
  const needed = arrived.count + names.length;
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
  for (const name of names) arrived.names.push(name);
  arrived.count = needed;
}

self.onmessage = ({ data }) => {
  if (data.append) {
    append(data.append);
    return;
  }
  if (data.order) {
    // The keys are read in place, not copied: a million names or times
    // copied for every order asked would be garbage that outgrows the list.
    const count = Math.min(data.order.count, arrived.count);
    const keys = {
      name: () => nameRanks(count === arrived.names.length ? arrived.names : arrived.names.slice(0, count)),
      time: () => arrived.times.subarray(0, count),
      size: () => arrived.sizes.subarray(0, count),
    };
    answer(data.id, count, ordersOf(keys, data.order.sortKeys));
    return;
  }
  const { id, names, times, sizes } = data;
  answer(id, names.length, ordersOf({ name: () => nameRanks(names), time: () => times, size: () => sizes }, SORT_KEYS));
};
