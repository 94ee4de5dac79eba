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

// Focus that goes nowhere from inside the overlay (the control it was on
// hid or went away, as the video's own controls do once it plays) comes
// back: to the element it left when that can still take it, else to the
// overlay's first control. No focusin tells of it, so it is looked for
// once the focus has settled.
function onFocusOut(event) {
  const root = open.at(-1)?.root();
  // Focus that moves to another element is onFocusIn's to judge.
  if (!root || !root.contains(event.target) || event.relatedTarget) return;
  const left = event.target;
  setTimeout(() => {
    if (open.at(-1)?.root() !== root) return;
    const active = document.activeElement;
    if (active && active !== document.body && active !== document.documentElement) return;
    const inside = focusables(root);
    (inside.includes(left) ? left : inside[0])?.focus();
  }, 0);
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
      document.removeEventListener('focusout', onFocusOut, true);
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
      document.addEventListener('focusout', onFocusOut, true);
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
