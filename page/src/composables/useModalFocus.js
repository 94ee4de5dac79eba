import { onBeforeUnmount, onMounted, watch } from 'vue';

// Keyboard focus for the page's modal overlays, each a ModalDialog (the
// player, a person's detail, Preferences). While one is open, focus starts on its first control, Tab and
// Shift+Tab cycle through its controls only, and focus that lands outside it
// is brought back; when it closes, focus returns to the element that opened
// it. Overlays stack: only the topmost one holds focus.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'video[controls]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

const open = [];

function focusables(root) {
  return [...root.querySelectorAll(FOCUSABLE)];
}

function onKeydown(event) {
  const top = open.at(-1);
  const root = top?.root();
  if (event.key !== 'Tab' || !root) return;
  const inside = focusables(root);
  if (inside.length === 0) {
    event.preventDefault();
    return;
  }
  const first = inside[0];
  const last = inside.at(-1);
  const active = document.activeElement;
  if (!root.contains(active)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

function onFocusIn(event) {
  const root = open.at(-1)?.root();
  if (root && !root.contains(event.target)) focusables(root)[0]?.focus();
}

// `rootRef` is the overlay's outermost element; the overlay counts as open
// from mount until unmount, or until `rootRef` turns empty.
export function useModalFocus(rootRef) {
  const entry = { root: () => rootRef.value, opener: null };

  function release() {
    const at = open.indexOf(entry);
    if (at === -1) return;
    open.splice(at, 1);
    if (open.length === 0) {
      document.removeEventListener('keydown', onKeydown, true);
      document.removeEventListener('focusin', onFocusIn, true);
    }
    const opener = entry.opener;
    entry.opener = null;
    if (opener?.isConnected && typeof opener.focus === 'function') opener.focus();
  }

  onMounted(() => {
    entry.opener = document.activeElement;
    if (open.length === 0) {
      document.addEventListener('keydown', onKeydown, true);
      document.addEventListener('focusin', onFocusIn, true);
    }
    open.push(entry);
    const root = rootRef.value;
    if (root) focusables(root)[0]?.focus();
  });
  watch(rootRef, (root) => {
    if (!root) release();
  });
  onBeforeUnmount(release);
}
