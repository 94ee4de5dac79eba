import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import App from '../../src/App.vue';
import { createAppRouter } from '../../src/router.js';
import { adoptConnection, reloadDocument, serverSettings } from '../../src/host.js';
import { deferred, framesPass, namesCalled, standInHost } from './support.js';

vi.mock('../../src/host.js', async (original) => ({ ...(await original()), reloadDocument: vi.fn() }));

const CONNECTION = Object.freeze({
  server_url: 'http://127.0.0.1:3002',
  api_key: 'abcde_key',
  server_url_from_env: false,
  api_key_from_env: false,
  key_store: 'keyring',
  keyring_available: true,
  file_key: false,
});
const NO_KEY = Object.freeze({ ...CONNECTION, api_key: '', key_store: 'none' });
const FILES = [{ file_uuid: 'v1', file_name: 'beach.mp4', file_size: 1, modified_time: '', is_registered: false }];
// A failure as the host's bridge rejects with it: the text and its kind.
const failure = (text, kind) => Object.assign(new Error(text), { kind });
const UNREACHABLE = failure('Request failed: cannot connect to the server: Connection refused', 'unreachable');

let wrapper;
let invoke;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  delete globalThis.__HOST_INTERNALS__;
  adoptConnection(null);
  vi.mocked(reloadDocument).mockClear();
});

async function mountAt(path, answers) {
  invoke = standInHost(answers);
  const router = createAppRouter(createMemoryHistory());
  router.push(path);
  await router.isReady();
  wrapper = mount(App, { attachTo: document.body, global: { plugins: [router] } });
  await flushPromises();
}

// Answers a command from a list, one entry per call; the last one stays.
const inTurn = (...answers) => {
  let next = 0;
  return () => answers[Math.min(next++, answers.length - 1)]();
};
const resolves = (value) => () => Promise.resolve(value);
const rejects = (error) => () => Promise.reject(error);

const argsOf = (command) => invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
const screen = () => wrapper.find('.kv-content .kv-connect');
const diagnosis = () => screen().find('[role="status"]').text();
const status = () => wrapper.find('.gs-connection').text();
const field = (label) => {
  const forId = wrapper
    .findAll('label')
    .find((l) => l.text() === label)
    .attributes('for');
  return wrapper.find(`[id="${forId}"]`);
};
const button = (text) => wrapper.findAll('button').find((b) => b.text() === text);
const describedTexts = (el) =>
  (el.attributes('aria-describedby') ?? '')
    .split(' ')
    .filter(Boolean)
    .map((id) => document.getElementById(id).textContent.trim());

describe('connection screen', () => {
  it('stands in for the view while no key is set, and Connect brings the view with the new key', async () => {
    const saving = deferred();
    await mountAt('/library', { get_connection: NO_KEY, save_connection: () => saving.promise, get_files: FILES });

    expect(screen().exists()).toBe(true);
    expect(wrapper.find('.kv-side').exists()).toBe(true);
    expect(wrapper.find('#kv-files-page').exists()).toBe(false);
    expect(namesCalled(invoke)).toEqual(['get_connection']);
    expect(diagnosis()).toBe("No API key is set: enter your server's key to connect.");
    expect(button('Retry')).toBeUndefined();
    expect(status()).toBe('Not connected');

    const url = field('Server address');
    const key = field('API key');
    expect(url.element.value).toBe('http://127.0.0.1:3002');
    expect(key.attributes('type')).toBe('password');
    // Focus was nowhere, so it goes to what is left to fill in.
    expect(document.activeElement).toBe(key.element);
    await button('Show key').trigger('click');
    expect(key.attributes('type')).toBe('text');
    await button('Hide key').trigger('click');
    expect(key.attributes('type')).toBe('password');

    await url.setValue(' http://10.0.0.5:4000 ');
    await key.setValue('new key/+');
    // The Enter that ends an input method's composition is the method's.
    await key.trigger('keydown', { key: 'Enter', isComposing: true });
    expect(argsOf('save_connection')).toEqual([]);
    await key.trigger('keydown', { key: 'Enter' });
    // 10.0.0.5 is another machine and the address is plain http: the key
    // would cross the network unencrypted, so the form asks first.
    expect(argsOf('save_connection')).toEqual([]);
    expect(wrapper.text()).toContain('The key would cross the network unencrypted to 10.0.0.5:4000');
    await button('Connect anyway').trigger('click');
    const connect = button('Connecting…');
    expect(connect.attributes('aria-disabled')).toBe('true');
    await connect.trigger('click');
    await key.trigger('keydown', { key: 'Enter' });
    expect(argsOf('save_connection')).toEqual([{ serverUrl: 'http://10.0.0.5:4000', apiKey: 'new key/+' }]);

    saving.resolve({
      ok: true,
      connection: { ...CONNECTION, server_url: 'http://10.0.0.5:4000', api_key: 'new key/+' },
    });
    await flushPromises();
    expect(screen().exists()).toBe(false);
    expect(namesCalled(invoke)).toEqual(['get_connection', 'save_connection', 'get_files']);
    await framesPass();
    expect(wrapper.find('img.lt-thumb').attributes('src')).toBe(
      'http://10.0.0.5:4000/api/v1/file/v1/thumbnail?api_key=new%20key%2F%2B&frame=30',
    );
    expect(status()).toBe('Connected · 10.0.0.5:4000 · not encrypted');
    // Its media need a document whose policy names the new server.
    expect(reloadDocument).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['refused_key', 'API key', 'The server refused this key.'],
    ['bad_url', 'Server address', 'The address must be an http:// URL with a host.'],
    ['bad_answer', 'Server address', 'That address answers, but not as an analysis server.'],
    ['keyring', 'Connect', 'The system keyring would not store the key.'],
  ])('a connect refused for %s says why at the %s and changes nothing else', async (problem, at, message) => {
    await mountAt('/library', {
      get_connection: NO_KEY,
      save_connection: { ok: false, problem, message },
      get_files: FILES,
    });
    await field('API key').setValue('wrong');
    await button('Connect').trigger('click');
    await flushPromises();

    const alert = wrapper.find('[role="alert"]');
    expect(alert.text()).toBe(message);
    const target = at === 'Connect' ? button('Connect') : field(at);
    expect(describedTexts(target)).toContain(message);
    expect(field('API key').element.value).toBe('wrong');
    expect(screen().exists()).toBe(true);
    expect(diagnosis()).toBe("No API key is set: enter your server's key to connect.");
    expect(namesCalled(invoke)).toEqual(['get_connection', 'save_connection']);
    expect(serverSettings()).toEqual({ base_url: 'http://127.0.0.1:3002', api_key: '' });
    expect(status()).toBe('Not connected');
  });

  it('takes over when a view cannot reach the server, says what the check found, and Retry brings the view back', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const retried = deferred();
    await mountAt('/library', {
      get_connection: CONNECTION,
      get_files: inTurn(rejects(UNREACHABLE), resolves(FILES)),
      check_connection: inTurn(
        resolves({ ok: false, problem: 'unreachable', message: 'Nothing answers at 127.0.0.1:3002.' }),
        () => retried.promise,
        resolves({ ok: true }),
      ),
    });
    expect(namesCalled(invoke)).toEqual(['get_connection', 'get_files', 'check_connection']);
    expect(diagnosis()).toBe('Nothing answers at 127.0.0.1:3002.');
    expect(status()).toBe('Cannot reach 127.0.0.1:3002');
    expect(field('API key').element.value).toBe('abcde_key');

    await button('Retry').trigger('click');
    expect(diagnosis()).toBe('Checking the connection…');
    expect(button('Retrying…').attributes('aria-disabled')).toBe('true');
    await button('Retrying…').trigger('click');
    retried.resolve({ ok: false, problem: 'timeout', message: 'No answer from 127.0.0.1:3002 within 10 s.' });
    await flushPromises();
    expect(diagnosis()).toBe('No answer from 127.0.0.1:3002 within 10 s.');
    expect(status()).toBe('No answer from 127.0.0.1:3002');

    await button('Retry').trigger('click');
    await flushPromises();
    expect(screen().exists()).toBe(false);
    expect(wrapper.find('.mp-status').text()).toBe('1 file');
    expect(namesCalled(invoke).filter((name) => name === 'check_connection')).toHaveLength(3);
    expect(status()).toBe('Connected · 127.0.0.1:3002');
  });

  // What a proxy in front of the server answers brings up the screen too,
  // with the settings set by the environment, and Preferences then say the
  // same.
  it.each([
    ['gateway_error', 'gateway_error', 'Something in front of the server at a.example answered 502 Bad Gateway: …'],
    ['proxy_login', 'proxy_login', 'A proxy in front of the server at a.example asks for its own login (401 …)'],
    ['web_page', 'web_page', 'The answer from a.example was a web page … “Sign in”'],
    ['refused_key', 'refused_key', 'The server refused the key: 401 Unauthorized: bad key'],
  ])('a %s failure shows the screen with its diagnosis, in Preferences too', async (kind, problem, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fromEnv = { ...CONNECTION, server_url_from_env: true, api_key_from_env: true, key_store: 'environment' };
    await mountAt('/library', {
      get_connection: fromEnv,
      get_files: rejects(failure('Request failed: …', kind)),
      check_connection: resolves({ ok: false, problem, message }),
    });
    expect(diagnosis()).toBe(message);
    window.dispatchEvent(new CustomEvent('kestrova:preferences'));
    await flushPromises();
    expect(wrapper.find('.kv-prefs-diagnosis').text()).toBe(message);
  });

  it.each([
    [
      'a server error',
      CONNECTION,
      failure('Request failed: the server answered 500 Internal Server Error: boom', 'server_error'),
      false,
    ],
    [
      'a check that passes',
      CONNECTION,
      failure('Request failed: the server did not answer within 10 s', 'timeout'),
      true,
    ],
    ['an older host', undefined, UNREACHABLE, false],
    ['a failure told only by its wording', CONNECTION, 'Request failed: the server answered 500 Oops', false],
  ])('after %s the view keeps its own failure text', async (_, connection, error, checked) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers = { get_files: rejects(error), check_connection: { ok: true } };
    if (connection) answers.get_connection = connection;
    await mountAt('/library', answers);
    expect(screen().exists()).toBe(false);
    expect(wrapper.find('.mp-status').text()).toBe(`Failed: ${error.message ?? error}`);
    expect(namesCalled(invoke).includes('check_connection')).toBe(checked);
  });
});

describe('Preferences', () => {
  const openByMenu = async () => {
    window.dispatchEvent(new CustomEvent('kestrova:preferences'));
    await flushPromises();
  };
  const dialog = () => wrapper.find('[role="dialog"]');

  it('open from the menu, filled by the host, with what the environment sets read-only', async () => {
    await mountAt('/search', {
      get_connection: { ...CONNECTION, server_url_from_env: true, api_key_from_env: true, key_store: 'environment' },
    });
    await openByMenu();
    expect(dialog().attributes('aria-modal')).toBe('true');
    expect(document.getElementById(dialog().attributes('aria-labelledby')).textContent).toBe('Preferences');
    expect(namesCalled(invoke)).toEqual(['get_connection', 'get_connection']);
    expect(dialog().element.contains(document.activeElement)).toBe(true);

    const url = field('Server address');
    const key = field('API key');
    expect([url.element.value, url.attributes('readonly'), describedTexts(url)]).toEqual([
      'http://127.0.0.1:3002',
      '',
      ['set by KESTROVA_SERVER_URL'],
    ]);
    expect([key.element.value, key.attributes('type'), key.attributes('readonly'), describedTexts(key)]).toEqual([
      'abcde_key',
      'password',
      '',
      ['set by KESTROVA_API_KEY'],
    ]);
    expect(button('Show key')).toBeUndefined();

    // A second menu event while open changes nothing.
    await openByMenu();
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(1);
    await key.trigger('keydown', { key: 'Escape' });
    expect(dialog().exists()).toBe(false);
  });

  it('open from the status, Cancel keeps nothing, Save applies the new key and reloads the view', async () => {
    await mountAt('/library', {
      get_connection: CONNECTION,
      get_files: FILES,
      save_connection: ({ apiKey }) => ({ ok: true, connection: { ...CONNECTION, api_key: apiKey } }),
    });
    const statusButton = wrapper.find('.gs-connection');
    expect(statusButton.attributes()).toMatchObject({ 'aria-live': 'polite' });
    // Heard as a push button: a popup or a role of its own makes WebKitGTK say "combo box".
    expect([
      statusButton.element.localName,
      statusButton.attributes('aria-haspopup'),
      statusButton.attributes('role'),
    ]).toEqual(['button', undefined, undefined]);
    statusButton.element.focus();
    await statusButton.trigger('click');
    await flushPromises();
    expect(wrapper.find('.kv-prefs-box').text()).toContain('Saved in the system keyring');
    await field('API key').setValue('typed, then dropped');
    await button('Cancel').trigger('click');
    expect(dialog().exists()).toBe(false);
    expect(document.activeElement).toBe(statusButton.element);

    await statusButton.trigger('click');
    await flushPromises();
    expect(field('API key').element.value).toBe('abcde_key');
    await field('API key').setValue('fresh_key');
    await button('Save').trigger('click');
    await flushPromises();
    expect(dialog().exists()).toBe(false);
    expect(namesCalled(invoke).filter((name) => name === 'get_files')).toHaveLength(2);
    await framesPass();
    expect(wrapper.find('img.lt-thumb').attributes('src')).toContain('api_key=fresh_key&');
    // The same server: the document stays.
    expect(reloadDocument).not.toHaveBeenCalled();
  });

  it("keeps a proxy's login and headers under Advanced, masked, sending back only what was typed", async () => {
    const withProxy = {
      ...CONNECTION,
      proxy: { user: 'ann', password_set: true, headers: [{ name: 'CF-Access-Client-Id' }] },
    };
    await mountAt('/search', {
      get_connection: withProxy,
      save_connection: inTurn(
        resolves({ ok: false, problem: 'invalid_proxy', message: 'The header Host is set by the app itself …' }),
        resolves({ ok: true, connection: withProxy }),
      ),
    });
    window.dispatchEvent(new CustomEvent('kestrova:preferences'));
    await flushPromises();
    const details = wrapper.find('.kv-advanced');
    expect(wrapper.find('.kv-advanced-toggle').attributes('aria-expanded')).toBe('true');
    expect(details.isVisible()).toBe(true);
    expect(field('Proxy user name').element.value).toBe('ann');
    const password = field('Proxy password');
    expect([password.attributes('type'), password.element.value, password.attributes('placeholder')]).toEqual([
      'password',
      '',
      'Saved · type to replace',
    ]);
    const valueOf = (n) => wrapper.find(`[aria-label="Value of header ${n}"]`);
    expect([valueOf(1).attributes('type'), valueOf(1).element.value]).toEqual(['password', '']);
    // Typed for another server, the saved values are not offered.
    await field('Server address').setValue('https://elsewhere.example');
    expect(password.attributes('placeholder')).toBe('');
    expect(valueOf(1).attributes('placeholder')).toBe('');
    await field('Server address').setValue('http://127.0.0.1:3002');
    expect(password.attributes('placeholder')).toBe('Saved · type to replace');

    await button('Add a header').trigger('click');
    await wrapper.find('[aria-label="Name of header 2"]').setValue('Host');
    await valueOf(2).setValue('evil');
    await button('Save').trigger('click');
    await flushPromises();
    expect(argsOf('save_connection')[0].proxy).toEqual({
      user: 'ann',
      password: null,
      headers: [
        { name: 'CF-Access-Client-Id', value: null },
        { name: 'Host', value: 'evil' },
      ],
    });
    // The refusal is told inside Advanced, and nothing is closed.
    expect(details.find('[role="alert"]').text()).toBe('The header Host is set by the app itself …');

    await wrapper.find('[aria-label="Remove header 2"]').trigger('click');
    await valueOf(1).setValue('new-id.access');
    await password.setValue('pw2');
    await button('Save').trigger('click');
    await flushPromises();
    expect(argsOf('save_connection')[1].proxy).toEqual({
      user: 'ann',
      password: 'pw2',
      headers: [{ name: 'CF-Access-Client-Id', value: 'new-id.access' }],
    });
    expect(dialog().exists()).toBe(false);
  });

  it('offers to move a key out of settings.json and tells how it went', async () => {
    const moved = { ...CONNECTION, key_store: 'keyring', file_key: false };
    await mountAt('/library', {
      get_connection: { ...CONNECTION, key_store: 'file', file_key: true },
      get_files: FILES,
      move_key_to_keyring: inTurn(
        resolves({ ok: false, problem: 'keyring', message: 'The keyring is locked.' }),
        resolves({ ok: true, connection: moved }),
      ),
    });
    await openByMenu();
    const box = () => wrapper.find('.kv-prefs-box');
    expect(box().text()).toContain('Saved in settings.json');

    await button('Move the key into the keyring').trigger('click');
    await flushPromises();
    expect(box().find('[role="status"]').text()).toBe('The keyring is locked.');
    expect(box().text()).toContain('Saved in settings.json');

    // The offer goes once the key has moved; focus stays in the dialog.
    button('Move the key into the keyring').element.focus();
    await button('Move the key into the keyring').trigger('click');
    await flushPromises();
    const outcome = box().find('[role="status"]');
    expect(outcome.text()).toBe('The key is now saved in the system keyring.');
    expect(document.activeElement).toBe(outcome.element);
    expect(button('Move the key into the keyring')).toBeUndefined();
    expect(box().text()).toContain('Saved in the system keyring');
    expect(namesCalled(invoke).filter((name) => name === 'get_files')).toHaveLength(2);
  });

  it('with an older host, shows the settings in use and offers no Save', async () => {
    globalThis.__KESTROVA_SERVER__ = { base_url: 'http://127.0.0.1:4000', api_key: 'abcde_old' };
    try {
      await mountAt('/search', {});
      await openByMenu();
      expect(field('Server address').element.value).toBe('http://127.0.0.1:4000');
      expect(field('API key').attributes('readonly')).toBe('');
      expect(button('Save')).toBeUndefined();
      await button('Close').trigger('click');
      expect(dialog().exists()).toBe(false);
    } finally {
      delete globalThis.__KESTROVA_SERVER__;
    }
  });
});

describe('connection status', () => {
  it.each([
    ['files arrive', resolves(FILES), 'Connected · 127.0.0.1:3002'],
    [
      'the key is refused',
      rejects(failure('Request failed: the server answered 401 Unauthorized: bad key', 'refused_key')),
      'Key refused',
    ],
    [
      'the server is silent',
      rejects(failure('Request failed: the server did not answer within 10 s', 'timeout')),
      'No answer from 127.0.0.1:3002',
    ],
    [
      'the server fails',
      rejects(failure('Request failed: the server answered 500 Internal Server Error', 'server_error')),
      'Not connected',
    ],
    // The kind decides, not the wording.
    [
      'the name is not found',
      rejects(failure('Request failed: no such host', 'unknown_host')),
      'Cannot reach 127.0.0.1:3002',
    ],
    [
      'a server that words a 500 like a refusal',
      rejects(failure('Request failed: the server answered 401 Unauthorized', 'server_error')),
      'Not connected',
    ],
  ])('reads what the last command said: %s', async (_, files, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountAt('/library', {
      get_connection: CONNECTION,
      get_files: files,
      check_connection: () => new Promise(() => {}),
    });
    expect(status()).toBe(text);
  });

  it('an older call that fails late does not undo what a newer one said', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const older = deferred();
    await mountAt('/search', {
      get_connection: CONNECTION,
      search_llm_smart: inTurn(() => older.promise, resolves([])),
      check_connection: () => new Promise(() => {}),
    });
    const input = wrapper.find('.search-bar input');
    await input.setValue('a');
    await input.trigger('keyup', { key: 'Enter' });
    await input.setValue('b');
    await input.trigger('keyup', { key: 'Enter' });
    await flushPromises();
    expect(status()).toBe('Connected · 127.0.0.1:3002');
    older.reject(UNREACHABLE);
    await flushPromises();
    expect(status()).toBe('Connected · 127.0.0.1:3002');
  });
});
