// Main-world half of the bridge. The page only sees invoke(); the native
// message handler lives in an isolated world that the page cannot touch.
// Payloads cross between the worlds as JSON text in DOM events.
(() => {
  if (window.__HOST_INTERNALS__) return;
  const pending = new Map();
  let next = 1;
  // Event details are "<id>:<JSON text>", so a large reply is parsed once and
  // never escaped again on its way through.
  document.addEventListener('kestrova:reply', (event) => {
    const detail = String(event.detail);
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const answer = JSON.parse(detail.slice(colon + 1));
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      const payload = JSON.stringify({ cmd: String(cmd), args });
      document.dispatchEvent(new CustomEvent('kestrova:invoke', { detail: `${id}:${payload}` }));
    });
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: Object.freeze({ invoke }) });
})();
