import { onScopeDispose } from 'vue';

// "Latest call wins" for a view's requests of one kind. Each call takes a
// turn with `start()`, which returns a check: is this call still the latest?
// A reply is used only while it is. A newer call, `drop()` or the view going
// away makes every earlier reply void, so a slow answer never lands over a
// newer one, nor in a view that is gone.
export function useLatestCall() {
  let latest = 0;

  function drop() {
    latest += 1;
  }

  function start() {
    const turn = ++latest;
    return () => turn === latest;
  }

  onScopeDispose(drop);
  return { start, drop };
}
