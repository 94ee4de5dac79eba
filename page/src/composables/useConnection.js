import { inject, provide, reactive } from 'vue';
import { adoptConnection, invoke, reloadDocument, serverSettings, watchCommands } from '../host.js';
import { t } from '../i18n/index.js';
import { errorMessage } from '../lib/errors.js';
import {
  classifyFailure,
  isConnection,
  linkAfter,
  originOf,
  sendsKeyInTheClear,
  statusLabel,
  VIEW_COMMANDS,
} from '../lib/connection.js';

// How long the views wait for the host to say what connection it holds
// before they load anyway.
const READY_WAIT_MS = 1000;

const KEY = Symbol('connection');

// The page's side of the connection to the analysis server, made once by the
// shell. It asks the host what it holds (get_connection), follows the outcome
// of every command for the sidebar's status, puts the connection screen in
// place of the view when there is no key or the server cannot be used, and
// saves, checks and moves the key through the host.
//
// A host that does not know get_connection (an older one, or none in a plain
// browser) leaves everything as it was: no screen, the settings it installed.
export function createConnection() {
  const state = reactive({
    // The host answers the connection commands.
    supported: false,
    // What the host holds is known (or was waited for long enough): the
    // views may load.
    ready: false,
    // The host's latest Connection record.
    connection: null,
    // What the latest command said of the server: "unknown", "connected",
    // one of the kinds that say the server cannot be used ("unreachable",
    // "refused_key", "timeout", ...).
    link: 'unknown',
    // The connection screen, when it stands in place of the view:
    // { reason: "no-key" | "failure", message }.
    screen: null,
    // What the latest check found wrong with the settings in use, for
    // Preferences to say too: { problem, message }, or null.
    diagnosis: null,
    // Counts reloads: the shell builds the view anew when it changes.
    generation: 0,
    preferencesOpen: false,
  });

  // The number of the call whose outcome set `link`: an older call that
  // settles later says nothing newer.
  let linkCall = 0;
  let checking = null;
  let readyTimer = 0;
  let openingPreferences = false;

  const stopWatching = watchCommands((name, call, outcome) => {
    const link = linkAfter(name, outcome);
    // A streamed list is heard of twice: at its first piece and, when it
    // fails, at its end.
    if (link && call >= linkCall) {
      linkCall = call;
      state.link = link;
    }
    if (!outcome.ok && VIEW_COMMANDS.includes(name) && classifyFailure(outcome.error)) {
      confirmFailure(outcome.error);
    }
  });

  function adopt(connection) {
    adoptConnection(connection);
    state.connection = connection;
  }

  // Asks the host what it holds; null when it cannot say.
  async function load() {
    try {
      const connection = await invoke('get_connection', {});
      if (!isConnection(connection)) return null;
      state.supported = true;
      adopt(connection);
      return connection;
    } catch {
      return null;
    }
  }

  function start() {
    readyTimer = setTimeout(() => (state.ready = true), READY_WAIT_MS);
    load().then((connection) => {
      clearTimeout(readyTimer);
      if (connection?.key_store === 'none') state.screen = { reason: 'no-key', message: t('connect.noKey') };
      state.ready = true;
    });
  }

  // One real request with the settings in use: { ok: true } or
  // { ok: false, problem, message }. Calls made while one runs share it.
  function check() {
    checking ??= runCheck().finally(() => (checking = null));
    return checking;
  }

  async function runCheck() {
    const outcome = await askCheck();
    state.diagnosis = outcome.ok || !outcome.problem ? null : { problem: outcome.problem, message: outcome.message };
    return outcome;
  }

  async function askCheck() {
    try {
      const answer = await invoke('check_connection', {});
      if (answer?.ok === true) return { ok: true };
      return {
        ok: false,
        problem: answer?.problem ?? '',
        message: answer?.message ?? '',
        certificate: answer?.certificate ?? null,
      };
    } catch (error) {
      return { ok: false, problem: '', message: errorMessage(error) };
    }
  }

  // A view command failed in a way that says the server cannot be used. The
  // host checks once more; when that fails too, the screen says why. A
  // passing check leaves the view with its own failure text: a refresh will
  // tell.
  async function confirmFailure(error) {
    if (!state.supported || state.screen || checking) return;
    const outcome = await check();
    if (outcome.ok || state.screen) return;
    // A check the host could not run says less than the view's own failure.
    const message = (outcome.problem && outcome.message) || errorMessage(error);
    state.screen = { reason: 'failure', message, certificate: outcome.certificate ?? null };
  }

  // The views load again with what is now in use.
  function reload() {
    state.screen = null;
    state.generation += 1;
  }

  async function retry() {
    if (!state.screen) return;
    state.screen = { ...state.screen, message: t('connect.checking') };
    const outcome = await check();
    if (!state.screen) return;
    if (outcome.ok) reload();
    else
      state.screen = {
        ...state.screen,
        message: outcome.message || t('connect.stillFails'),
        certificate: outcome.certificate ?? null,
      };
  }

  // Runs a command that changes the connection. Answers { ok: true } or
  // { ok: false, problem, message }; on success the new connection is in use
  // and the views reload; a server at another origin gets a new document,
  // whose policy admits its media.
  async function change(command, args, refused) {
    const origin = originOf(serverUrl());
    let answer;
    try {
      answer = await invoke(command, args);
    } catch (error) {
      return { ok: false, problem: '', message: errorMessage(error) };
    }
    if (answer?.ok !== true) {
      return {
        ok: false,
        problem: answer?.problem ?? '',
        message: answer?.message || refused,
        certificate: answer?.certificate ?? null,
      };
    }
    if (isConnection(answer.connection)) adopt(answer.connection);
    else await load();
    state.diagnosis = null;
    reload();
    if (originOf(serverUrl()) !== origin) reloadDocument();
    return { ok: true };
  }

  // The proxy's access and the choice to send in the clear go along only when
  // given, so an older host still takes a plain save.
  const save = (serverUrl, apiKey, proxy, clearTextAccepted = false) =>
    change(
      'save_connection',
      proxy === undefined ? { serverUrl, apiKey } : { serverUrl, apiKey, proxy, clearTextAccepted },
      t('connect.notSaved'),
    );
  const moveKeyToKeyring = () => change('move_key_to_keyring', {}, t('connect.notMoved'));
  // Trusts the certificate a check was refused for, for its address; the
  // host takes only one a server really presented.
  const trustCertificate = (certificate) =>
    change('trust_certificate', { address: certificate.address, sha256: certificate.sha256 }, t('connect.stillFails'));
  const forgetCertificate = (address) => change('forget_certificate', { address }, t('connect.stillFails'));

  // Preferences open filled from what the host holds now; a host that is
  // slow to say opens them with what is known.
  async function openPreferences() {
    if (state.preferencesOpen || openingPreferences) return;
    openingPreferences = true;
    let timer = 0;
    await Promise.race([load(), new Promise((done) => (timer = setTimeout(done, READY_WAIT_MS)))]);
    clearTimeout(timer);
    openingPreferences = false;
    state.preferencesOpen = true;
  }

  function closePreferences() {
    state.preferencesOpen = false;
  }

  function serverUrl() {
    return state.connection?.server_url ?? serverSettings().base_url;
  }

  // With no key there is nothing to be connected with, whatever came last.
  function link() {
    return state.screen?.reason === 'no-key' ? 'unknown' : state.link;
  }

  // A connection that sends the key in the clear off this machine says so.
  function status() {
    const label = statusLabel(link(), serverUrl());
    return sendsKeyInTheClear(serverUrl()) ? t('status.notEncrypted', { label }) : label;
  }

  function dispose() {
    clearTimeout(readyTimer);
    stopWatching();
  }

  return {
    state,
    start,
    dispose,
    retry,
    save,
    moveKeyToKeyring,
    trustCertificate,
    forgetCertificate,
    openPreferences,
    closePreferences,
    serverUrl,
    link,
    status,
  };
}

export function provideConnection(connection) {
  provide(KEY, connection);
}

export function useConnection() {
  return inject(KEY);
}
