// Isolated-world half of the bridge: carries the page's calls to the native
// message handler and its replies back as DOM events. The host fills in the
// handler's name below.
(() => {
  const handler = window.webkit.messageHandlers.HANDLER;
  const answer = (id, reply) => document.dispatchEvent(new CustomEvent('kestrova:reply', { detail: `${id}:${reply}` }));
  document.addEventListener('kestrova:invoke', (event) => {
    const detail = String(event.detail);
    const colon = detail.indexOf(':');
    if (colon < 1) return; // not a call of ours
    const id = detail.slice(0, colon);
    handler.postMessage(detail.slice(colon + 1)).then(
      (reply) => answer(id, reply),
      (error) => answer(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) })),
    );
  });
})();
