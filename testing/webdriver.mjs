// A minimal W3C WebDriver client for WebKitWebDriver: enough to drive the
// real window from Node. window.mjs starts the driver and the app under it.

// The key under which W3C WebDriver serialises an element reference.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Key codes of the WebDriver keyboard, for sendKeys and pressKey.
export const Keys = {
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Escape: '\uE00C',
  Space: '\uE00D',
  End: '\uE010',
  Home: '\uE011',
};

// An element id in the form a script argument takes.
export const element = (id) => ({ [ELEMENT]: id });

export class Driver {
  // A client of the WebKitWebDriver at `base`; `child` is its process, when
  // this program started it.
  constructor(base, child) {
    this.base = base;
    this.child = child;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      // Unbounded unless set: the driver itself waits forever for an app
      // that never starts.
      signal: this.requestTimeout ? AbortSignal.timeout(this.requestTimeout) : undefined,
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = `/session/${value.sessionId}`;
    return value;
  }

  cmd(method, path, body) {
    return this.request(method, this.session + path, body);
  }
  title() {
    return this.cmd('GET', '/title');
  }
  url() {
    return this.cmd('GET', '/url');
  }
  go(url) {
    return this.cmd('POST', '/url', { url });
  }
  refresh() {
    return this.cmd('POST', '/refresh', {});
  }
  exec(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  execAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  async find(selector) {
    return (await this.cmd('POST', '/element', { using: 'css selector', value: selector }))[ELEMENT];
  }
  async findAll(selector) {
    return (await this.cmd('POST', '/elements', { using: 'css selector', value: selector })).map((e) => e[ELEMENT]);
  }
  // The element a script returns, as an id; null when it returns none.
  async execElement(script, args = []) {
    const found = await this.exec(script, args);
    return found ? found[ELEMENT] : null;
  }
  // The first element matching the selector whose text contains the given text.
  async findByText(selector, text) {
    const found = await this.execElement(
      `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) ?? null;`,
      [selector, text],
    );
    if (!found) throw new Error(`no ${selector} with text ${JSON.stringify(text)}`);
    return found;
  }
  // Clicks, key presses and typing below go through the web view's own input
  // handling, as a user's would, not through script events.
  click(element) {
    return this.cmd('POST', `/element/${element}/click`, {});
  }
  clear(element) {
    return this.cmd('POST', `/element/${element}/clear`, {});
  }
  sendKeys(element, text) {
    return this.cmd('POST', `/element/${element}/value`, { text });
  }
  text(element) {
    return this.cmd('GET', `/element/${element}/text`);
  }
  // One key press, with the given modifier keys held down around it.
  pressKey(key, modifiers = []) {
    const down = modifiers.map((value) => ({ type: 'keyDown', value }));
    const up = modifiers.map((value) => ({ type: 'keyUp', value })).reverse();
    return this.cmd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up],
        },
      ],
    });
  }
  // A mouse gesture: `steps` are pointer actions of the WebDriver protocol
  // ({type: 'pointerMove', x, y}, {type: 'pointerDown', button: 0}, ...), at
  // viewport coordinates unless they name an origin.
  pointer(steps) {
    return this.cmd('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }],
    });
  }
  // The element that has keyboard focus, as an id.
  async active() {
    return (await this.cmd('GET', '/element/active'))[ELEMENT];
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }
  async deleteSession() {
    if (!this.session) return;
    await this.request('DELETE', this.session).catch(() => {});
    this.session = undefined;
  }
  async stop() {
    await this.deleteSession();
    this.child?.kill();
  }
}
