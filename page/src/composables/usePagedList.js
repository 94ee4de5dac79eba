import { cameBackFull } from '../lib/paging.js';
import { useCommand } from './useCommand.js';

// A list that comes as a first page and, when that page comes back full, as
// the whole list right after it, with no click: the first records are on
// screen while the rest loads, and the whole list then takes their place.
// One command's answer (`useCommand`), so the latest call wins and `data`
// holds the list last received.
//
// `argsFor(args, size)` gives the command's arguments for a call asking for
// `size` records. `first(args)` and `rest(args)` make one call each, for a
// view that says something between them; `load(args)` makes both and
// resolves with the outcome of the last one, or null when a newer call
// replaced it. When the rest fails the first page stays, and the outcome is
// ok with the failure as `restError`.
export function usePagedList(name, { pageSize, wholeSize, argsFor }) {
  const command = useCommand(name);
  const first = (args, options) => command.run(argsFor(args, pageSize), options);
  const rest = (args, options) => command.run(argsFor(args, wholeSize), options);
  const hasMore = (list) => cameBackFull(list.length, pageSize);

  async function load(args, { acceptFirst, acceptRest } = {}) {
    const page = await first(args, { accept: acceptFirst });
    if (!page?.ok || !hasMore(page.value)) return page;
    const whole = await rest(args, { accept: acceptRest });
    if (!whole || whole.ok) return whole;
    return { ok: true, value: page.value, restError: whole.error };
  }

  return { ...command, first, rest, load, hasMore };
}
