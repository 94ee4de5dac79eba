// Main-world half of the bridge. The page only sees invoke(); the native
// message handler lives in an isolated world that the page cannot touch.
// Calls and replies cross between the worlds as JSON text in DOM events, each
// carrying the call's id at its head, so that a large reply is parsed once
// and never copied or escaped on its way through.
(() => {
  if (window.__HOST_INTERNALS__) return;
  const pending = new Map();
  let next = 1;
  const idOf = (text) => Number((/^\{"id":(\d+),/.exec(text) || [])[1]);
  // A call rejects with the host's text. One made with { typed: true } whose
  // rejection has a kind rejects with an Error instead: the text as its
  // message, the kind beside it. The relay's own failures have no kind.
  const failure = ({ error, kind }, typed) =>
    typed && typeof kind === 'string' ? Object.assign(new Error(error), { kind }) : error;
  document.addEventListener('kestrova:reply', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    let answer;
    try {
      answer = JSON.parse(detail);
    } catch {
      answer = undefined;
    }
    const id = answer && typeof answer === 'object' ? answer.id : idOf(detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!answer || typeof answer.ok !== 'boolean') call.reject('The host sent a malformed reply');
    else if (answer.ok) call.resolve(answer.value);
    else call.reject(failure(answer, call.typed));
  });
  const invoke = (cmd, args = {}, options = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject, typed: Boolean(options && options.typed) });
      const detail = `{"id":${id},` + JSON.stringify({ cmd: String(cmd), args }).slice(1);
      document.dispatchEvent(new CustomEvent('kestrova:invoke', { detail }));
    });
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: Object.freeze({ invoke }) });
})();
