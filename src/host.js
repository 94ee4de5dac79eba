// The only module that touches what the host installs in the page: the
// command bridge and the analysis server's address and key.

const DEFAULT_SETTINGS = Object.freeze({ base_url: 'http://127.0.0.1:3002', api_key: '' });

export function serverSettings() {
  const given = globalThis.__KESTROVA_SERVER__;
  if (!given || typeof given !== 'object') return DEFAULT_SETTINGS;
  return {
    base_url: typeof given.base_url === 'string' ? given.base_url : DEFAULT_SETTINGS.base_url,
    api_key: typeof given.api_key === 'string' ? given.api_key : DEFAULT_SETTINGS.api_key,
  };
}

// Hands the call to the host unchanged and returns its promise as is. Without
// the bridge (a plain browser) every call rejects, like a failed command would.
export function invoke(name, args = {}, options) {
  const bridge = globalThis.__HOST_INTERNALS__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('Host bridge is not available');
  }
  return bridge.invoke(name, args, options);
}
