// Links that would open a new window become an open request instead; the web
// view itself never opens one. "plugin:shell|open" is the command's name in
// the permission table, which grants it to no window.
(() => {
  const external = /^(https?:|mailto:|tel:)/i;
  document.addEventListener(
    'click',
    (event) => {
      const link = event.target instanceof Element ? event.target.closest('a[target="_blank"]') : null;
      if (!link || !external.test(link.href)) return;
      event.preventDefault();
      window.__HOST_INTERNALS__.invoke('plugin:shell|open', { path: link.href }).catch(() => {});
    },
    true,
  );
})();
