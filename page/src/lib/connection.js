// What the page makes of the connection to the analysis server: which
// failures of the view commands say the server cannot be used, what the sidebar
// says about it, and what the host's Connection record means for the user.
import { t } from '../i18n/index.js';

// The commands whose failures are the server's (or the way to it).
export const VIEW_COMMANDS = Object.freeze(['get_files', 'get_people', 'get_faces', 'get_traces', 'search_llm_smart']);

// The kinds of failure, as the host names them beside its text, that say the
// server cannot be used, and the link problem each stands for.
const LINK_PROBLEM_OF_KIND = new Map([
  ['unknown_host', 'unreachable'],
  ['unreachable', 'unreachable'],
  ['refused_key', 'key-refused'],
  ['timeout', 'timeout'],
  ['untrusted_certificate', 'untrusted-certificate'],
  ['certificate_changed', 'certificate-changed'],
  ['gateway_error', 'gateway'],
  ['proxy_login', 'proxy-login'],
  ['web_page', 'web-page'],
]);

// "unreachable", "key-refused" or "timeout" when a view command's failure
// says the server cannot be used at all; null for any other failure (a 500,
// an answer that does not parse, a bad argument), which the view reports
// itself.
export function classifyFailure(failure) {
  return LINK_PROBLEM_OF_KIND.get(failure?.kind) ?? null;
}

// The problems that say the server cannot be used; the host's check names
// them as classifyFailure does.
const LINK_PROBLEMS = [
  'unreachable',
  'key-refused',
  'timeout',
  'untrusted-certificate',
  'certificate-changed',
  'gateway',
  'proxy-login',
  'web-page',
];

// What one settled command says of the link to the server: "connected", one
// of LINK_PROBLEMS, or null when it says nothing. A failed save tried other
// settings than the ones in use, and local commands never reach the server.
export function linkAfter(name, outcome) {
  if (VIEW_COMMANDS.includes(name)) {
    return outcome.ok ? 'connected' : classifyFailure(outcome.error);
  }
  if (!outcome.ok || (name !== 'check_connection' && name !== 'save_connection')) return null;
  const answer = outcome.value;
  if (answer?.ok === true) return 'connected';
  if (name === 'check_connection' && LINK_PROBLEMS.includes(answer?.problem)) return answer.problem;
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
    case 'unreachable':
      return t('status.unreachable', { host });
    case 'key-refused':
      return t('status.keyRefused');
    case 'timeout':
      return t('status.timeout', { host });
    case 'untrusted-certificate':
      return t('status.untrusted', { host });
    case 'certificate-changed':
      return t('status.changed', { host });
    case 'gateway':
      return t('status.gateway', { host });
    case 'proxy-login':
      return t('status.proxyLogin', { host });
    case 'web-page':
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

// Which field a failed save is about: the address, the key, or the form as a
// whole (the keyring or settings file could not be written).
export function problemField(problem) {
  if (['invalid-url', 'unreachable', 'not-server', 'timeout', 'gateway', 'web-page'].includes(problem)) return 'url';
  if (['invalid-key', 'key-refused'].includes(problem)) return 'key';
  if (['proxy-login', 'invalid-proxy'].includes(problem)) return 'advanced';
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
