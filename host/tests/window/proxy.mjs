// The app behind real reverse proxies in the real window: the README's nginx
// example (and its Caddy one, where Caddy is installed) in front of the
// sample server over https. A proxy's failures name themselves on the
// connection screen and in Preferences, also with the address and key from
// the environment; a proxy's login and headers, given under Advanced, pass
// for the lists, the thumbnails and the video; and none of them reaches
// another origin. Run it inside tls-session.sh, whose authority the machine
// trusts for kestrova-test.localdomain, and inside keyring-session.sh too for
// the restart that finds the proxy's login in the keyring. A proxy that is
// not installed is skipped with a line that says so.
//
// usage: tls-session.sh keyring-session.sh node proxy.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { element } from '../../../testing/webdriver.mjs';
import {
  caddyHash,
  findProgram,
  htpasswdHash,
  readmeExample,
  startCaddy,
  startNginx,
} from '../../../testing/proxies.mjs';
import {
  SampleServer,
  catalogue,
  defaultApp,
  freePort,
  freshKey,
  makeCatalogue,
  relaunch,
  sampleServerNextTo,
  serveOnLoopback,
  shootOnFailure,
  videoPlays,
  waitFor,
  watchdog,
  picturesShown,
} from '../../../testing/window.mjs';

const tlsDir = process.env.KESTROVA_TLS_DIR;
if (!tlsDir) throw new Error('run this inside host/tests/window/tls-session.sh');
const pem = (name) => join(tlsDir, name);
const testName = 'kestrova-test.localdomain';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const key = freshKey();
const server = new SampleServer(resolve(process.argv[3] ?? sampleServerNextTo(appBinary)), key);
const login = { user: 'ann', password: 'proxy pass:1' };
const token = { name: 'X-Kestrova-Token', value: 'tok-3f9a' };

const profile = mkdtempSync(join(tmpdir(), 'kestrova-profile-'));
// Inside keyring-session.sh, GNOME Keyring keeps what the form is given;
// without it there is no session bus, and it stays in memory.
const withKeyring = Boolean(process.env.KEYRING_HOME);
// The address and key from the environment, as a deployment sets them.
const envFor = (url) => ({
  XDG_CONFIG_HOME: join(profile, 'config'),
  XDG_DATA_HOME: join(profile, 'data'),
  ...(withKeyring ? {} : { XDG_RUNTIME_DIR: join(profile, 'run'), DBUS_SESSION_BUS_ADDRESS: '' }),
  KESTROVA_SERVER_URL: url,
  KESTROVA_API_KEY: key,
});

// The README's nginx server block for one front: on `port`, to `upstream`,
// its files in the proxy's own folder; `inside` goes into its location, and
// without `withLogin` it asks for none.
function nginxServer(example, { port, upstream, log, passwords, readTimeout, inside = '', withLogin = true }) {
  let block = example.slice(example.indexOf('server {'));
  const swap = (from, to) => {
    assert.ok(block.includes(from), `the README's nginx example no longer has ${from}`);
    block = block.replace(from, to);
  };
  swap('listen 443 ssl;', `listen 127.0.0.1:${port} ssl;`);
  swap('server_name analysis.example;', `server_name ${testName};`);
  swap('/etc/ssl/certs/analysis.example.pem', pem('named.pem'));
  swap('/etc/ssl/private/analysis.example.key', pem('named.key'));
  swap('/var/log/nginx/kestrova-access.log', log);
  swap('/etc/nginx/kestrova.htpasswd', passwords);
  if (!withLogin) swap('auth_basic "Kestrova";', 'auth_basic off;');
  swap('proxy_pass http://127.0.0.1:3002;', `proxy_pass ${upstream};`);
  if (readTimeout) swap('proxy_read_timeout 180s;', `proxy_read_timeout ${readTimeout};`);
  swap('    location / {\n', `    location / {\n${inside}`);
  return block;
}

let app;
let driver;
let p;
let shot;
let nginx;
let caddy;
let hung;
let elsewhere;
const ports = {};

async function launch(url) {
  app = await relaunch(appBinary, app, envFor(url), (session) => ({ driver, page: p, shot } = session));
}

const journey = (name, options, body = options) =>
  it(name, body === options ? {} : options, () => shootOnFailure(shot, name, body));

// The connection screen in place of the Library, and what it says.
async function diagnosis() {
  await driver.go('kestrova://localhost/library');
  await p.rendered('.kv-connect', 'the connection screen');
  return waitFor(
    async () => {
      const text = await p.text('.kv-connect-message');
      return text && !text.startsWith('Checking') ? text : null;
    },
    { what: 'the diagnosis' },
  );
}

// Preferences say what the screen says.
async function preferencesSay(text) {
  await driver.click(await driver.find('.gs-connection'));
  await p.rendered('.kv-prefs-modal', 'Preferences');
  assert.equal(await p.text('.kv-prefs-diagnosis'), text);
  await driver.click(await driver.findByText('.kv-prefs-modal button', 'Cancel'));
  await p.gone('.kv-prefs-modal');
}

// Fills the proxy's login and header into the screen's Advanced part and connects.
async function giveProxyAccess(form) {
  const toggle = await driver.find(`${form} .kv-advanced-toggle`);
  const opened = await driver.exec('return arguments[0].getAttribute("aria-expanded") === "true"', [element(toggle)]);
  if (!opened) await driver.click(toggle);
  const type = async (selector, text) => driver.sendKeys(await driver.find(`${form} ${selector}`), text);
  const labelled = (label) =>
    driver.execElement(
      `const l = [...document.querySelectorAll(arguments[0] + ' label')].find((e) => e.textContent.trim() === arguments[1]);
       return document.getElementById(l.htmlFor);`,
      [form, label],
    );
  await driver.sendKeys(await labelled('Proxy user name'), login.user);
  await driver.sendKeys(await labelled('Proxy password'), login.password);
  await driver.click(await driver.findByText(`${form} button`, 'Add a header'));
  await type('[aria-label="Name of header 1"]', token.name);
  await type('[aria-label="Value of header 1"]', token.value);
  await driver.click(await driver.findByText(`${form} button`, 'Connect'));
}

const pictures = (selector, what) => picturesShown(driver, selector, what);

// The whole app through the proxy: the Library's list, its thumbnails, and a
// video that plays.
async function everythingLoads(what) {
  await p.rendered('.mp-file-card', `the Library ${what}`);
  await pictures('.mp-file-card img.lt-thumb', `the thumbnails ${what}`);
  const clip = catalogue.files.find((f) => f.file_name === 'lecture-hall.mp4');
  const card = await driver.findByText('.mp-file-card', clip.file_name);
  await driver.click(await driver.execElement('return arguments[0].querySelector(".mp-play-btn")', [element(card)]));
  await p.rendered('.video-player-modal', 'the player');
  await videoPlays(p, { what: `the video ${what}` });
}

const nginxAvailable = Boolean(findProgram('nginx'));
const caddyAvailable = Boolean(findProgram('caddy'));
if (!nginxAvailable) console.log('# skipped: nginx is not installed (apt-get install nginx-light)');
if (!caddyAvailable) console.log('# skipped: caddy is not installed (apt-get install caddy)');

describe('behind a reverse proxy in the real window', { skip: !nginxAvailable && 'nginx is not installed' }, () => {
  const stopEverything = async () => {
    await app?.stop().catch(() => {});
    await nginx?.stop().catch(() => {});
    await caddy?.stop().catch(() => {});
    hung?.close();
    elsewhere?.close();
    await server.stop().catch(() => {});
  };
  const stopWatchdog = watchdog(240, stopEverything);

  before(async () => {
    mkdirSync(join(profile, 'run'), { recursive: true, mode: 0o700 });
    makeCatalogue();
    await server.start();
    // An upstream that takes the connection and never answers.
    hung = createServer(() => {});
    hung.listen(0, '127.0.0.1');
    await once(hung, 'listening');
    // Another origin, which records what reaches it.
    elsewhere = await serveOnLoopback((request, response) => {
      elsewhere.seen.push(request.headers);
      response.writeHead(404).end();
    });
    elsewhere.seen = [];
    for (const name of ['open', 'stopped', 'hanging']) ports[name] = await freePort();
    const example = readmeExample('nginx');
    const logFormat = example.slice(0, example.indexOf('server {'));
    // The access proxy's header, checked once a login is given (nginx's
    // rewrite phase comes before its login check): a wrong one is refused.
    const header = `$http_${token.name.toLowerCase().replaceAll('-', '_')}`;
    const guard =
      `        set $kestrova_guard "$remote_user|${header}";\n` +
      `        if ($kestrova_guard ~ "^[^|]+\\|(?!${token.value}$)") { return 403; }\n`;
    const front = (port, upstream, extra = {}) =>
      nginxServer(example, { port, upstream, log: 'access.log', passwords: 'kestrova.htpasswd', ...extra });
    let open = front(ports.open, server.url, { inside: guard });
    // A way out to another origin, from the server's own.
    open = open.replace(
      '    location / {',
      `    location = /elsewhere {\n        return 302 ${elsewhere.url}/landed;\n    }\n\n    location / {`,
    );
    nginx = await startNginx({
      http: [
        logFormat,
        open,
        front(ports.stopped, `http://127.0.0.1:${await freePort()}`, { withLogin: false }),
        front(ports.hanging, `http://127.0.0.1:${hung.address().port}`, { readTimeout: '1s', withLogin: false }),
      ].join('\n'),
      ports: Object.values(ports),
      files: { 'kestrova.htpasswd': `${login.user}:${htpasswdHash(login.password)}\n` },
    });
  });

  after(async () => {
    stopWatchdog();
    await stopEverything();
    rmSync(profile, { recursive: true, force: true });
  });

  const url = (name) => `https://${testName}:${ports[name]}`;

  journey('a 502 from nginx says the server behind it did not answer', async () => {
    await launch(url('stopped'));
    const said = await diagnosis();
    assert.equal(
      said,
      `Something in front of the server at ${testName}:${ports.stopped} answered 502 Bad Gateway: ` +
        'the analysis server behind it did not answer',
    );
    assert.equal(await p.text('.gs-connection'), `No server behind the proxy · ${testName}:${ports.stopped}`);
    await preferencesSay(said);
    await shot('proxy-502');
  });

  journey('a 504 from nginx says the same of a server that hangs', async () => {
    await launch(url('hanging'));
    assert.equal(
      await diagnosis(),
      `Something in front of the server at ${testName}:${ports.hanging} answered 504 Gateway Time-out: ` +
        'the analysis server behind it did not answer',
    );
  });

  journey('a 401 asks for the proxy login; with it and the header, lists, thumbnails and video pass', async () => {
    await launch(url('open'));
    const said = await diagnosis();
    assert.equal(
      said,
      `A proxy in front of the server at ${testName}:${ports.open} asks for its own login ` +
        '(401 Unauthorized, Basic realm="Kestrova"): enter it under Advanced',
    );
    // The part where the login goes is open already.
    assert.equal(
      await driver.exec(
        `return document.querySelector('.kv-connect .kv-advanced-toggle').getAttribute('aria-expanded')`,
      ),
      'true',
    );
    await shot('proxy-401');
    await giveProxyAccess('.kv-connect');
    await everythingLoads('through nginx with its login and header');

    const log = readFileSync(join(nginx.dir, 'access.log'), 'utf8');
    const lines = log.trim().split('\n');
    // Every request of the app and the web view passed with the login, the
    // header's guard and a name: none was refused once the login was given.
    const given = lines.filter((line) => line.includes(` ${login.user} [`));
    assert.ok(
      given.some((line) => line.includes('/thumbnail ')),
      'no thumbnail went through',
    );
    assert.ok(
      given.some((line) => / \/api\/v1\/file\/[^ ]+\/video HTTP\/1\.1" 20[06] /.test(line)),
      'no video went through',
    );
    assert.ok(
      given.some((line) => line.includes('/files/scan ') && line.includes('"Kestrova-Studio/')),
      log,
    );
    assert.deepEqual(
      given.filter((line) => / (401|403) /.test(line)),
      [],
    );
    // The log keeps the path only: the key never lands in it.
    assert.equal(log.includes(key), false);
    assert.equal(log.includes('api_key'), false);
  });

  journey(
    'a restart finds the login and header in the keyring, for the lists and the media alike',
    { skip: !withKeyring && 'no keyring: run inside keyring-session.sh' },
    async () => {
      await launch(url('open'));
      await driver.go('kestrova://localhost/library');
      await everythingLoads('after a restart, from the keyring');
      assert.equal(await p.count('.kv-connect'), 0);
      // Nothing of them in a file of the profile.
      const settings = join(profile, 'config/kestrova-studio/settings.json');
      const kept = existsSync(settings) ? readFileSync(settings, 'utf8') : '';
      for (const secret of [login.password, token.value]) assert.equal(kept.includes(secret), false);
    },
  );

  journey('no login or header reaches another origin, not even by a redirect', async () => {
    await driver.exec(`const img = new Image(); img.src = arguments[0] + '/elsewhere'; document.body.append(img);`, [
      url('open'),
    ]);
    await waitFor(() => readFileSync(join(nginx.dir, 'access.log'), 'utf8').includes('/elsewhere '), {
      what: 'the request that redirects away',
    });
    await new Promise((done) => setTimeout(done, 1000));
    for (const headers of elsewhere.seen) {
      assert.equal(headers.authorization, undefined);
      assert.equal(headers[token.name.toLowerCase()], undefined);
    }
  });

  journey(
    'behind Caddy, its README example passes the login too',
    { skip: !caddyAvailable && 'caddy is not installed' },
    async () => {
      const port = await freePort();
      let site = readmeExample('caddy');
      const swap = (from, to) => {
        assert.ok(site.includes(from), `the README's Caddy example no longer has ${from}`);
        site = site.replace(from, to);
      };
      swap('analysis.example {', `${testName}:${port} {\n\ttls ${pem('named.pem')} ${pem('named.key')}`);
      swap('/var/log/caddy/kestrova-access.log', join(tmpdir(), `kestrova-caddy-access-${port}.log`));
      swap('ann $2a$14$REPLACE.WITH.THE.OUTPUT.OF.caddy.hash-password', `${login.user} ${caddyHash(login.password)}`);
      swap('reverse_proxy 127.0.0.1:3002', `reverse_proxy 127.0.0.1:${server.port}`);
      caddy = await startCaddy({ caddyfile: site, ports: [port] });
      await launch(`https://${testName}:${port}`);
      assert.match(await diagnosis(), /asks for its own login \(401 Unauthorized, Basic realm="restricted"\)/);
      await giveProxyAccess('.kv-connect');
      await everythingLoads('through Caddy with its login');
      const log = readFileSync(join(tmpdir(), `kestrova-caddy-access-${port}.log`), 'utf8');
      rmSync(join(tmpdir(), `kestrova-caddy-access-${port}.log`), { force: true });
      assert.equal(log.includes(key), false);
      assert.ok(log.includes('/thumbnail'), 'no thumbnail went through Caddy');
    },
  );
});
