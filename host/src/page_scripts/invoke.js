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
  // A call whose list comes in pieces, read from the page's own scheme as the
  // host writes them: one JSON array a line, then the reply's envelope.
  // Each piece goes to onPiece as soon as its line is whole; the promise
  // settles as invoke's does, from the envelope; an onPiece that returns a
  // promise holds the read until it settles. A stream that ends without
  // one was cut, and rejects so. `signal` aborts the read. With
  // `afterPaint: false` the call goes at once, for a list with nothing on
  // screen before it.
  const stream = async (cmd, args = {}, { onPiece = () => {}, signal, typed = false, afterPaint = true } = {}) => {
    const cut = (text) => (typed ? Object.assign(new Error(text), { kind: 'cut' }) : text);
    const address = `/_call/${encodeURIComponent(String(cmd))}?args=${encodeURIComponent(JSON.stringify(args))}`;
    // What the page drew before the call (the first page of the list) is
    // painted before the rest pours in: two frames, or 100 ms at most for a
    // window that is not drawing.
    await new Promise((go) => {
      if (!afterPaint) {
        go();
        return;
      }
      const timer = setTimeout(go, 100);
      if (typeof requestAnimationFrame !== 'function') return;
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          clearTimeout(timer);
          go();
        }),
      );
    });
    let reader;
    try {
      const response = await fetch(address, { signal, cache: 'no-store' });
      reader = response.body.getReader();
    } catch (error) {
      if (signal && signal.aborted) throw error;
      throw cut('The host could not open the list: ' + String(error && error.message ? error.message : error));
    }
    const decoder = new TextDecoder();
    // The bytes of a line not yet whole, as they came. A line is decoded
    // once, when its end has come: no text of the whole stream is ever
    // joined or cut, which for a list of a million files would make
    // hundreds of megabytes of strings for the collector.
    let partial = [];
    const lineOf = (bytes, from, to) => {
      if (partial.length === 0) return { text: decoder.decode(bytes.subarray(from, to)), size: to - from };
      const parts = [...partial, bytes.subarray(from, to)];
      partial = [];
      const whole = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
      let at = 0;
      for (const part of parts) {
        whole.set(part, at);
        at += part.length;
      }
      return { text: decoder.decode(whole), size: whole.length };
    };
    // The host sends no more than a window of pieces ahead of what the page
    // says it has read, so that what the web view holds for the page stays
    // small however fast the list comes: the stream names itself first, and
    // the page tells it how many bytes of pieces it has taken in, every
    // quarter of a megabyte.
    let name = null;
    let taken = 0;
    let told = 0;
    const tell = () => {
      if (name === null || taken - told < 262144) return;
      told = taken;
      fetch(`/_read/${encodeURIComponent(name)}?bytes=${taken}`, { cache: 'no-store' }).catch(() => {});
    };
    let answer;
    // Reads of chunks already in hand settle at once, without a turn of the
    // event loop: the window gets a turn every few milliseconds, between
    // reads and between pieces, so that a long list never holds a frame back.
    const turn = () =>
      new Promise((resume) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resume();
        channel.port2.postMessage(null);
      });
    let since = performance.now();
    const breathe = async () => {
      if (performance.now() - since <= 8) return;
      await turn();
      since = performance.now();
      if (signal && signal.aborted) throw signal.reason;
    };
    for (;;) {
      await breathe();
      let chunk;
      try {
        chunk = await reader.read();
      } catch (error) {
        if (signal && signal.aborted) throw error;
        throw cut('The list was cut off on its way from the host');
      }
      const bytes = chunk.value;
      if (bytes) {
        let start = 0;
        for (let end = bytes.indexOf(10); end >= 0; end = bytes.indexOf(10, start)) {
          const { text: line, size } = lineOf(bytes, start, end);
          start = end + 1;
          if (line.startsWith('[')) {
            // A piece whose handling returns a promise holds the read until it
            // settles: the host waits meanwhile, its window full.
            const held = onPiece(JSON.parse(line));
            if (held && typeof held.then === 'function') {
              await held;
              since = performance.now();
              if (signal && signal.aborted) throw signal.reason;
            }
            taken += size + 1;
            tell();
          } else if (line) {
            const said = JSON.parse(line);
            if (name === null && answer === undefined && said && typeof said.stream === 'string') name = said.stream;
            else answer = said;
          }
          await breathe();
        }
        if (start < bytes.length) partial.push(bytes.subarray(start));
      }
      if (chunk.done) break;
    }
    if (!answer || typeof answer.ok !== 'boolean') throw cut('The list was cut off on its way from the host');
    if (!answer.ok) throw failure(answer, typed);
    return answer.value;
  };
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: Object.freeze({ invoke, stream }) });
})();
