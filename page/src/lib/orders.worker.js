// Works out every order of a received list off the main thread, so that the
// first pick of a sort in a large library shows at once. Gets the names, the
// time keys and the sizes; answers with one order per sort key.
import { nameRanks, orderByKeys, SORT_KEYS } from './files.js';

self.onmessage = ({ data: { id, names, times, sizes } }) => {
  const keys = { name: nameRanks(names), time: times, size: sizes };
  const orders = {};
  for (const sortKey of SORT_KEYS) {
    const [field, direction] = sortKey.split('_');
    orders[sortKey] = orderByKeys(keys[field], direction);
  }
  self.postMessage(
    { id, orders },
    Object.values(orders).map((order) => order.buffer),
  );
};
