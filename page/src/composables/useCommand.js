import { ref, shallowRef } from 'vue';
import { invoke } from '../host.js';
import { asList } from '../lib/lists.js';
import { useLatestCall } from './useLatestCall.js';

// One command's answer in a view: the records last received (`data`, never
// made deeply reactive), whether a call is out (`loading`) and the failure of
// the latest call (`error`, null after a success). The latest call wins: a
// call made while another is out goes at once, and the older reply, an answer
// or a failure, is dropped, as it is when the view goes away.
//
// `run(args)` resolves with { ok: true, value } or { ok: false, error } for
// the latest call, and with null for a call that a newer one replaced, so
// that the caller stops there. `accept(value)`, when given, decides whether
// an answer replaces `data` (it is returned either way).
export function useCommand(name, { initial = [], read = asList } = {}) {
  const data = shallowRef(initial);
  const loading = ref(false);
  const error = ref(null);
  const latest = useLatestCall();

  async function run(args, { accept } = {}) {
    const isLatest = latest.start();
    loading.value = true;
    let outcome;
    try {
      const value = read(await invoke(name, args));
      if (!isLatest()) return null;
      if (!accept || accept(value)) data.value = value;
      error.value = null;
      outcome = { ok: true, value };
    } catch (failure) {
      if (!isLatest()) return null;
      error.value = failure;
      outcome = { ok: false, error: failure };
    }
    loading.value = false;
    return outcome;
  }

  // Voids the call that is out; `loading` ends with it.
  function drop() {
    latest.drop();
    loading.value = false;
  }

  return { data, loading, error, run, drop };
}
