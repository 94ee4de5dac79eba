// Isolated-world half of the bridge: passes the text of the page's calls to
// the native message handler and the text of its replies back, untouched, as
// DOM events. Only the call's id is read, from the fixed head that the invoke
// script writes, so that a reply that is missing, not text, or not for this
// call still settles the page's call. The host fills in the handler's name.
(() => {
  const handler = window.webkit.messageHandlers.HANDLER;
  const send = (detail) => document.dispatchEvent(new CustomEvent('kestrova:reply', { detail }));
  const fail = (id, error) => send(JSON.stringify({ id, ok: false, error }));
  document.addEventListener('kestrova:invoke', (event) => {
    const call = event.detail;
    const head = typeof call === 'string' && /^\{"id":(\d+),/.exec(call);
    if (!head) return; // not a call of ours
    const id = Number(head[1]);
    handler.postMessage(call).then(
      (reply) => {
        if (typeof reply === 'string' && reply.startsWith(head[0])) send(reply);
        else fail(id, reply == null ? 'The host sent no reply' : 'The host sent a malformed reply');
      },
      (error) => fail(id, String((error && error.message) || error)),
    );
  });
})();
