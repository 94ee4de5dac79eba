import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, serverSettings } from '../src/host.js';

afterEach(() => {
  delete globalThis.__HOST_INTERNALS__;
  delete globalThis.__KESTROVA_SERVER__;
});

describe('host bridge', () => {
  it('hands name, arguments and options over unchanged and returns the same promise', () => {
    const reply = Promise.resolve([]);
    globalThis.__HOST_INTERNALS__ = { invoke: vi.fn(() => reply) };
    const args = { pageSize: 500 };
    expect(invoke('get_files', args)).toBe(reply);
    invoke('get_people');
    expect(globalThis.__HOST_INTERNALS__.invoke.mock.calls).toEqual([
      ['get_files', args, undefined],
      ['get_people', {}, undefined],
    ]);
  });

  it('rejects with a text when the bridge is missing', async () => {
    await expect(invoke('get_files', {})).rejects.toBe('Host bridge is not available');
  });

  it('reads the settings the host injects, with defaults otherwise', () => {
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:3002', api_key: '' });
    globalThis.__KESTROVA_SERVER__ = Object.freeze({ base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' });
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:4000', api_key: 'abcde_x' });
  });
});
