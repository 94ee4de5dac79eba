import { onScopeDispose, watch } from 'vue';

// A popover that closes on Escape, handing focus back to the control that
// opens it, and on a press anywhere outside it and that control. Its
// listeners are on the document only while it is open.
//
// `open` is the ref that shows it, `opener` the ref of its control, `parts`
// gives the popover's own elements, and `escapeTaken` says when Escape
// belongs to something above it (an overlay).
export function usePopoverDismissal(open, { opener, parts, escapeTaken = () => false }) {
  function onKey(event) {
    if (event.key !== 'Escape' || escapeTaken()) return;
    open.value = false;
    opener.value?.focus();
  }

  function onPointer(event) {
    const inside = [opener.value, ...parts()].some((el) => el?.contains(event.target));
    if (!inside) open.value = false;
  }

  function listenWhileOpen(isOpen) {
    const change = isOpen ? 'addEventListener' : 'removeEventListener';
    document[change]('keydown', onKey);
    document[change]('pointerdown', onPointer);
  }

  watch(open, listenWhileOpen);
  onScopeDispose(() => listenWhileOpen(false));
}
