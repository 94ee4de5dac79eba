// The two halves of the host's bridge, as the host adds them to the page (the
// invoke script in the page's world, the relay in an isolated world), run
// here in one fresh document each, with the native message handler faked.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { errorMessage } from '../../src/lib/errors.js';

// Vitest runs from the repository root.
const script = (name) => readFileSync(resolve('../host/src/page_scripts', name), 'utf8');
const invokeScript = script('invoke.js');
const relayScript = script('relay.js').replace('HANDLER', 'kestrova');

// A page with both halves; `answer(call)` plays the native handler: it gets
// the call's text and returns what postMessage's promise settles with.
function page(answer) {
  const { window } = new JSDOM('', { runScripts: 'outside-only' });
  const calls = [];
  window.webkit = {
    messageHandlers: {
      kestrova: {
        postMessage: (text) => {
          calls.push(text);
          return answer(text);
        },
      },
    },
  };
  window.eval(relayScript);
  window.eval(invokeScript);
  const settle = (promise) =>
    promise.then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
  return { invoke: (...args) => settle(window.__HOST_INTERNALS__.invoke(...args)), calls };
}

const idOf = (text) => JSON.parse(text).id;

describe('bridge scripts', () => {
  it('sends the call with its id at the head, as JSON the host can read', async () => {
    const p = page((text) => Promise.resolve(`{"id":${idOf(text)},"ok":true,"value":[]}`));
    await p.invoke('get_files', { pageSize: 5 });
    await p.invoke('get_people');
    expect(p.calls).toEqual([
      '{"id":1,"cmd":"get_files","args":{"pageSize":5}}',
      '{"id":2,"cmd":"get_people","args":{}}',
    ]);
  });

  it.each([
    ['a result', (id) => `{"id":${id},"ok":true,"value":[{"a":1.5}]}`, { value: [{ a: 1.5 }] }],
    ['an empty list', (id) => `{"id":${id},"ok":true,"value":[]}`, { value: [] }],
    [
      'a rejection text',
      (id) => `{"id":${id},"ok":false,"error":"Command x not found"}`,
      { error: 'Command x not found' },
    ],
    ['no reply', () => undefined, { error: 'The host sent no reply' }],
    ['null', () => null, { error: 'The host sent no reply' }],
    ['a number', () => 42, { error: 'The host sent a malformed reply' }],
    ['text that is not JSON', () => 'garbage', { error: 'The host sent a malformed reply' }],
    [
      'the reply to another call',
      (id) => `{"id":${id + 1},"ok":true,"value":[]}`,
      { error: 'The host sent a malformed reply' },
    ],
    ['a cut-off reply', (id) => `{"id":${id},"ok":true,"value":[1,`, { error: 'The host sent a malformed reply' }],
    ['a reply without its outcome', (id) => `{"id":${id},"ok":"yes"}`, { error: 'The host sent a malformed reply' }],
  ])('settles the call when the host answers with %s', async (_, reply, expected) => {
    const p = page((text) => Promise.resolve(reply(idOf(text))));
    expect(await p.invoke('get_files', { pageSize: 1 })).toEqual(expected);
  });

  it.each([
    ['timeout', 'Request failed: the server did not answer within 10 s'],
    ['not_found', 'Command get_filez not found'],
    ['invalid_args', 'invalid args `pageSize` for command `get_files`: invalid type: string "5", expected a number'],
  ])('a typed call rejects with the text and its kind %s; any other with the bare text', async (kind, text) => {
    const p = page((call) => Promise.resolve(JSON.stringify({ id: idOf(call), ok: false, error: text, kind })));
    const { error } = await p.invoke('get_files', { pageSize: 1 }, { typed: true });
    expect(error.kind).toBe(kind);
    expect(error.message).toBe(text);
    // What the views show of it.
    expect(`Failed: ${errorMessage(error)}`).toBe(`Failed: ${text}`);
    expect(await p.invoke('get_files', { pageSize: 1 })).toEqual({ error: text });
  });

  it('a typed call still rejects with a bare text when the host sent no kind', async () => {
    const p = page(() => Promise.resolve(null));
    expect(await p.invoke('get_files', {}, { typed: true })).toEqual({ error: 'The host sent no reply' });
  });

  it('rejects with the text of a failed hand-over to the host', async () => {
    const p = page(() => Promise.reject(new Error('handler gone')));
    expect(await p.invoke('get_files', {})).toEqual({ error: 'handler gone' });
  });

  it('matches each reply to its call when they come back in another order', async () => {
    const answer = [];
    const p = page(
      (text) =>
        new Promise((resolve) => {
          const { id, args } = JSON.parse(text);
          answer.push(() => resolve(`{"id":${id},"ok":true,"value":${JSON.stringify(args.uuid)}}`));
        }),
    );
    const faces = p.invoke('get_faces', { uuid: 'a' });
    const traces = p.invoke('get_traces', { uuid: 'b' });
    answer[1]();
    expect(await traces).toEqual({ value: 'b' });
    answer[0]();
    expect(await faces).toEqual({ value: 'a' });
  });
});

// The list that streams from the page's own scheme: lines of pieces, then
// the reply's envelope, split across reads wherever the host's writes fall.
describe('bridge script, a streamed list', () => {
  function streamingPage(chunks, { failAt = -1, afterPaint, held } = {}) {
    const { window } = new JSDOM('', { runScripts: 'outside-only', url: 'https://localhost/' });
    const asked = [];
    let reads = 0;
    window.TextDecoder = TextDecoder;
    window.fetch = (address) => {
      asked.push(address);
      let at = 0;
      const reader = {
        read: async () => {
          reads += 1;
          if (at === failAt) throw new Error('gone');
          if (at >= chunks.length) return { done: true };
          return { done: false, value: new TextEncoder().encode(chunks[at++]) };
        },
      };
      return Promise.resolve({ body: { getReader: () => reader } });
    };
    window.eval(invokeScript);
    const pieces = [];
    const onPiece = (piece) => {
      pieces.push(piece);
      return held?.(piece);
    };
    const outcome = window.__HOST_INTERNALS__
      .stream('get_files', { pageSize: 1000000 }, { onPiece, typed: true, afterPaint })
      .then(
        (value) => ({ value }),
        (error) => ({ error: error.message, kind: error.kind }),
      );
    return { asked, pieces, outcome, reads: () => reads };
  }

  it.each([
    [
      'pieces arrive in order, however the reads split them',
      ['[{"a":1}', ']\n[{"a":2},{"a', '":3}]\n{"id":null,"ok":true,', '"value":3}\n'],
      {},
      [[{ a: 1 }], [{ a: 2 }, { a: 3 }]],
      { value: 3 },
    ],
    [
      'a failure halfway keeps what came and says why',
      [
        '[{"a":1}]\n{"id":null,"ok":false,"error":"Request failed: the server did not answer within 30 s","kind":"timeout"}\n',
      ],
      {},
      [[{ a: 1 }]],
      { error: 'Request failed: the server did not answer within 30 s', kind: 'timeout' },
    ],
    [
      'a stream that ends without its envelope was cut',
      ['[{"a":1}]\n[{"a":2'],
      {},
      [[{ a: 1 }]],
      { error: 'The list was cut off on its way from the host', kind: 'cut' },
    ],
    [
      'a read that fails was cut',
      ['[{"a":1}]\n', '[{"a":2}]\n'],
      { failAt: 1 },
      [[{ a: 1 }]],
      { error: 'The list was cut off on its way from the host', kind: 'cut' },
    ],
  ])('%s', async (_, chunks, options, pieces, outcome) => {
    const p = streamingPage(chunks, options);
    expect(await p.outcome).toEqual(outcome);
    expect(p.pieces).toEqual(pieces);
    expect(p.asked).toEqual(['/_call/get_files?args=%7B%22pageSize%22%3A1000000%7D']);
  });

  it('tells a stream that names itself how far it has read, every quarter megabyte of pieces', async () => {
    // Three pieces of about 100,000 bytes with their line ends, the last one
    // split across two reads; the name counts in no piece.
    const piece = `["${'é'.repeat(49997)}"]\n`;
    const size = new TextEncoder().encode(piece).length;
    const p = streamingPage([
      '{"stream":"a7"}\n',
      piece,
      piece + piece.slice(0, 9),
      piece.slice(9),
      '{"ok":true,"value":4}\n',
    ]);
    expect(await p.outcome).toEqual({ value: 4 });
    expect(p.pieces).toHaveLength(3);
    expect(p.asked.slice(1)).toEqual([`/_read/a7?bytes=${3 * size}`]);
  });

  // A list with nothing drawn before it (a first page) is asked for at once;
  // otherwise what was drawn is painted first (here, with no frames, the
  // wait's 100 ms).
  it.each([
    [false, 1],
    [true, 0],
  ])('with afterPaint %s, asked for before any wait: %i', async (afterPaint, asked) => {
    const p = streamingPage(['[{"a":1}]\n{"id":null,"ok":true,"value":1}\n'], { afterPaint });
    await new Promise((resume) => setTimeout(resume, 0));
    expect(p.asked).toHaveLength(asked);
    expect(await p.outcome).toEqual({ value: 1 });
    expect(p.pieces).toEqual([[{ a: 1 }]]);
  });

  it('a piece whose handling returns a promise holds the read until it settles', async () => {
    let release;
    const hold = new Promise((done) => {
      release = done;
    });
    const p = streamingPage(['[{"a":1}]\n', '[{"a":2}]\n', '{"id":null,"ok":true,"value":2}\n'], {
      afterPaint: false,
      held: (piece) => (piece[0].a === 1 ? hold : undefined),
    });
    await new Promise((resume) => setTimeout(resume, 20));
    expect(p.pieces).toEqual([[{ a: 1 }]]);
    expect(p.reads()).toBe(1);
    release();
    expect(await p.outcome).toEqual({ value: 2 });
    expect(p.pieces).toEqual([[{ a: 1 }], [{ a: 2 }]]);
  });
});
