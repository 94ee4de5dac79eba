// The only module that touches what the host installs in the page: the
// command bridge, the analysis server's address and key, the language, and
// the look.
import { shallowRef } from 'vue';

const DEFAULT_SETTINGS = Object.freeze({ base_url: 'http://127.0.0.1:3002', api_key: '' });

// The connection the host last reported (at start, or after the user saved
// one). It wins over the settings the host installed when the page loaded,
// which go stale once the connection changes. Reactive, so that what is
// built from the settings (media URLs) follows a change.
const adopted = shallowRef(null);

export function adoptConnection(connection) {
  adopted.value = connection ?? null;
}

export function serverSettings() {
  const current = adopted.value;
  if (current) return { base_url: current.server_url.replace(/\/+$/, ''), api_key: current.api_key };
  const given = globalThis.__KESTROVA_SERVER__;
  if (!given || typeof given !== 'object') return DEFAULT_SETTINGS;
  return {
    base_url: typeof given.base_url === 'string' ? given.base_url : DEFAULT_SETTINGS.base_url,
    api_key: typeof given.api_key === 'string' ? given.api_key : DEFAULT_SETTINGS.api_key,
  };
}

// The document's content security policy admits images and media only from
// the server the host had in use when the document was asked for, so media
// from a server at another origin load only in a new document.
export function reloadDocument() {
  globalThis.location.reload();
}

// The language the host chose for the app from the desktop's environment
// (a tag such as "zh-TW" or "en"), handed over with the settings; none
// outside the host.
export function hostLanguage() {
  const given = globalThis.__KESTROVA_SERVER__;
  return typeof given?.language === 'string' ? given.language : '';
}

// The theme the person chose and the desktop's preference, as the host
// knew them when the document started: { theme, desktop } as it gave them,
// or null outside the host.
export function hostAppearance() {
  const given = globalThis.__KESTROVA_APPEARANCE__;
  return given && typeof given === 'object' ? given : null;
}

// Watchers see how every command settles: (name, call, outcome), where call
// numbers the calls in the order they were made and outcome is
// { ok: true, value } or { ok: false, error }. Returns the way to stop.
const watchers = new Set();
let calls = 0;

export function watchCommands(watcher) {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

function report(name, call, outcome) {
  for (const watcher of [...watchers]) {
    try {
      watcher(name, call, outcome);
    } catch (error) {
      console.error('A command watcher failed:', error);
    }
  }
}

// Hands the call to the host unchanged, asking for typed failures (an Error
// with the host's text as its message and its kind beside it), and returns
// its promise as is; the watchers hear of its outcome beside it, before the
// caller does. Without the bridge (a plain browser) every call rejects with a
// text, like a failed command would.
export function invoke(name, args = {}, options) {
  const bridge = globalThis.__HOST_INTERNALS__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('Host bridge is not available');
  }
  const reply = bridge.invoke(name, args, { ...options, typed: true });
  if (watchers.size > 0 && typeof reply?.then === 'function') {
    const call = ++calls;
    reply.then(
      (value) => report(name, call, { ok: true, value }),
      (error) => report(name, call, { ok: false, error }),
    );
  }
  return reply;
}

// A command whose list arrives in pieces (the whole library): each piece, an
// array of records, goes to `onPiece` as it comes. Resolves with what the
// host answered at the end (how many records it sent) and rejects, with a
// typed failure, like invoke; the pieces that came before a failure stay
// with the caller. Aborting `signal` stops the read. The call waits until
// what the page drew before it is painted, unless `afterPaint` is false. A
// bridge that cannot stream answers with one piece, the whole list. The
// watchers hear of a success with the first piece, which shows the server
// answered (the view draws it before the list ends), and of a failure at
// the end, under the same call's number.
export function streamInvoke(name, args, { onPiece, signal, afterPaint = true } = {}) {
  const bridge = globalThis.__HOST_INTERNALS__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('Host bridge is not available');
  }
  const call = watchers.size > 0 ? ++calls : 0;
  let answered = false;
  const answer = () => {
    if (!call || answered) return;
    answered = true;
    report(name, call, { ok: true, value: [] });
  };
  const take = (piece) => {
    answer();
    return onPiece?.(piece);
  };
  const reply =
    typeof bridge.stream === 'function'
      ? bridge.stream(name, args, { onPiece: take, signal, afterPaint, typed: true })
      : bridge.invoke(name, args, { typed: true }).then((list) => {
          const whole = Array.isArray(list) ? list : [];
          if (!signal?.aborted) onPiece?.(whole);
          return whole.length;
        });
  if (call && typeof reply?.then === 'function') {
    reply.then(answer, (error) => report(name, call, { ok: false, error }));
  }
  return reply;
}
