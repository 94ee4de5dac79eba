// What the page makes of the connection to the analysis server: which
// failures of the view commands say the server cannot be used, what the sidebar
// says about it, and what the host's Connection record means for the user.
import { t } from '../i18n/index.js';

// The commands whose failures are the server's (or the way to it).
export const VIEW_COMMANDS = Object.freeze(['get_files', 'get_people', 'get_faces', 'get_traces', 'search_llm_smart']);

// The kinds of failure, as the host names them beside its text, that say the
// server cannot be used at all: a view's failure of one of these kinds, or a
// check that ends with one, is what the sidebar and the connection screen
// show. Any other failure (a 500, an answer that does not parse, a bad
// argument) the view reports itself.
const LINK_KINDS = Object.freeze([
  'unknown_host',
  'unreachable',
  'refused_key',
  'timeout',
  'untrusted_certificate',
  'certificate_changed',
  'gateway_error',
  'proxy_login',
  'web_page',
]);

// The failure's kind when it is one of LINK_KINDS, or null.
export function classifyFailure(failure) {
  return LINK_KINDS.includes(failure?.kind) ? failure.kind : null;
}

// What one settled command says of the link to the server: "connected", one
// of LINK_KINDS, or null when it says nothing. A failed save tried other
// settings than the ones in use, and local commands never reach the server.
export function linkAfter(name, outcome) {
  if (VIEW_COMMANDS.includes(name)) {
    return outcome.ok ? 'connected' : classifyFailure(outcome.error);
  }
  if (!outcome.ok || (name !== 'check_connection' && name !== 'save_connection')) return null;
  const answer = outcome.value;
  if (answer?.ok === true) return 'connected';
  if (name === 'check_connection' && LINK_KINDS.includes(answer?.problem)) return answer.problem;
  return null;
}

// host:port of a server address, or the address itself when it is no URL.
export function hostOf(url) {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export function statusLabel(link, serverUrl) {
  const host = hostOf(serverUrl);
  switch (link) {
    case 'connected':
      return t('status.connected', { host });
    case 'unknown_host':
    case 'unreachable':
      return t('status.unreachable', { host });
    case 'refused_key':
      return t('status.keyRefused');
    case 'timeout':
      return t('status.timeout', { host });
    case 'untrusted_certificate':
      return t('status.untrusted', { host });
    case 'certificate_changed':
      return t('status.changed', { host });
    case 'gateway_error':
      return t('status.gateway', { host });
    case 'proxy_login':
      return t('status.proxyLogin', { host });
    case 'web_page':
      return t('status.webPage', { host });
    default:
      return t('status.notConnected');
  }
}

export function isConnection(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.server_url === 'string' &&
    typeof value.api_key === 'string' &&
    typeof value.key_store === 'string'
  );
}

// Where the key in use is kept; nothing when the environment sets it (its
// field says so) or when there is none yet.
export function keyStoreText(connection) {
  if (!connection || connection.api_key_from_env) return '';
  if (connection.key_store === 'keyring') return t('keyStore.keyring');
  if (connection.key_store === 'file') return t('keyStore.file', { file: 'settings.json' });
  if (!connection.keyring_available) return t('keyStore.noKeyring');
  if (connection.key_store === 'memory') return t('keyStore.memory');
  return '';
}

// A key still in settings.json can go into the keyring, when there is one.
export function offersKeyMove(connection) {
  return Boolean(connection?.file_key && connection.keyring_available);
}

// Which field a failed save is about, by the kind it failed with: the
// address, the key, the proxy's login and headers, or the form as a whole
// (the keyring or settings file could not be written).
const URL_KINDS = Object.freeze([
  'bad_url',
  'unknown_host',
  'unreachable',
  'no_answer',
  'bad_answer',
  'timeout',
  'gateway_error',
  'web_page',
]);

export function problemField(problem) {
  if (URL_KINDS.includes(problem)) return 'url';
  if (['invalid_key', 'refused_key'].includes(problem)) return 'key';
  if (['proxy_login', 'invalid_proxy'].includes(problem)) return 'advanced';
  return 'form';
}

// Whether a host name or address literal stays on this machine: 127.0.0.0/8,
// ::1 and localhost. URL hosts keep the brackets of an IPv6 literal.
export function isLoopbackHost(host) {
  const name = String(host)
    .toLowerCase()
    .replace(/^\[|\]$/g, '')
    .replace(/\.$/, '');
  if (name === 'localhost' || name === '::1' || name === '0:0:0:0:0:0:0:1') return true;
  if (/^::ffff:127\./.test(name)) return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name);
}

// Whether the key would cross a network unencrypted to reach `url`: plain
// http to a host that is not this machine.
// The origin of a server address ("http://127.0.0.1:3002"); the text itself
// when it is no URL.
export function originOf(url) {
  try {
    return new URL(url).origin;
  } catch {
    return url;
  }
}

export function sendsKeyInTheClear(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return parsed.protocol === 'http:' && !isLoopbackHost(parsed.hostname);
}
