import { afterEach, describe, expect, it, vi } from 'vitest';
import { adoptConnection, invoke, serverSettings, streamInvoke, watchCommands } from '../../src/host.js';
import { deferred } from './support.js';

afterEach(() => {
  delete globalThis.__HOST_INTERNALS__;
  delete globalThis.__KESTROVA_SERVER__;
  adoptConnection(null);
});

describe('host bridge', () => {
  it('hands name, arguments and options over, asking for typed failures, and returns the same promise', () => {
    const reply = Promise.resolve([]);
    globalThis.__HOST_INTERNALS__ = { invoke: vi.fn(() => reply) };
    const args = { pageSize: 500 };
    expect(invoke('get_files', args)).toBe(reply);
    invoke('get_people');
    expect(globalThis.__HOST_INTERNALS__.invoke.mock.calls).toEqual([
      ['get_files', args, { typed: true }],
      ['get_people', {}, { typed: true }],
    ]);
  });

  it('rejects with a text when the bridge is missing', async () => {
    await expect(invoke('get_files', {})).rejects.toBe('Host bridge is not available');
  });

  it('hands a typed rejection to the caller and the watchers as the bridge gave it', async () => {
    const failure = Object.assign(new Error('Request failed: the server answered 401 Unauthorized'), {
      kind: 'refused_key',
    });
    globalThis.__HOST_INTERNALS__ = { invoke: () => Promise.reject(failure) };
    const heard = [];
    const stop = watchCommands((name, _, outcome) => heard.push([name, outcome]));
    await expect(invoke('get_people', {})).rejects.toBe(failure);
    stop();
    expect(heard).toEqual([['get_people', { ok: false, error: failure }]]);
    expect(heard[0][1].error).toBe(failure);
  });

  it('reads the settings the host injects, with defaults otherwise', () => {
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:3002', api_key: '' });
    globalThis.__KESTROVA_SERVER__ = Object.freeze({ base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' });
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' });
  });

  it('a connection the host reports wins over the installed settings until it is let go', () => {
    globalThis.__KESTROVA_SERVER__ = { base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' };
    adoptConnection({ server_url: 'http://10.0.0.5:3002/', api_key: 'new key', key_store: 'keyring' });
    expect(serverSettings()).toEqual({ base_url: 'http://10.0.0.5:3002', api_key: 'new key' });
    adoptConnection(null);
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' });
  });

  it('watchers hear how each call settles, numbered in the order the calls were made', async () => {
    const replies = [deferred(), deferred()];
    globalThis.__HOST_INTERNALS__ = { invoke: vi.fn(() => replies.shift().promise) };
    const [first, second] = replies;
    const heard = [];
    const stop = watchCommands((...report) => heard.push(report));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = watchCommands(() => {
      throw new Error('watcher bug');
    });

    const older = invoke('get_files', {});
    const newer = invoke('search_llm_smart', { query: 'q' });
    second.resolve(['hit']);
    first.reject('Request failed: cannot connect to the server');
    await expect(newer).resolves.toEqual(['hit']);
    await expect(older).rejects.toBe('Request failed: cannot connect to the server');
    const [[, newerCall], [, olderCall]] = heard;
    expect(newerCall).toBeGreaterThan(olderCall);
    expect(heard).toEqual([
      ['search_llm_smart', newerCall, { ok: true, value: ['hit'] }],
      ['get_files', olderCall, { ok: false, error: 'Request failed: cannot connect to the server' }],
    ]);

    stop();
    broken();
    globalThis.__HOST_INTERNALS__.invoke = () => Promise.resolve([]);
    await invoke('get_files', {});
    expect(heard).toHaveLength(2);
  });

  // The first piece shows that the server answered, and the view draws it
  // before the list ends; a failure after it is heard of under that number.
  it.each([
    ['ends well', null, [{ ok: true, value: [] }]],
    ['fails halfway', 'Request failed: the server did not answer within 30 s', [{ ok: true, value: [] }, 'failure']],
  ])('watchers hear of a streamed list at its first piece, and when it %s', async (_, failure, outcomes) => {
    let stream;
    globalThis.__HOST_INTERNALS__ = {
      invoke: vi.fn(),
      stream: vi.fn((name, args, options) => {
        stream = { ...deferred(), options };
        return stream.promise;
      }),
    };
    const heard = [];
    const stop = watchCommands((...report) => heard.push(report));
    const pieces = [];
    const reply = streamInvoke('get_files', { pageSize: 500 }, { onPiece: (piece) => pieces.push(piece) });
    expect(heard).toEqual([]);
    stream.options.onPiece([{ file_uuid: 'a' }]);
    stream.options.onPiece([{ file_uuid: 'b' }]);
    expect(pieces).toHaveLength(2);
    expect(heard).toHaveLength(1);
    if (failure) stream.reject(failure);
    else stream.resolve(2);
    await reply.catch(() => {});
    stop();
    const call = heard[0][1];
    expect(heard).toEqual(
      outcomes.map((outcome) => ['get_files', call, outcome === 'failure' ? { ok: false, error: failure } : outcome]),
    );
  });
});
