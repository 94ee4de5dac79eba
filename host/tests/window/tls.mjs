// Connecting over https in the real window: a certificate of an authority
// the machine trusts, a self-signed one trusted once from the connection
// screen, one that changed since, and the warning before plain http leaves
// the machine. Run it inside tls-session.sh, which makes the certificates,
// adds its authority to the machine's trust and maps kestrova-test.localdomain
// to 127.0.0.1, all for this run only.
//
// usage: tls-session.sh node tls.mjs <path-to-kestrova-studio> [path-to-kestrova-sample-server]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer, request as httpRequest } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Keys, element } from '../../../testing/webdriver.mjs';
import {
  SampleServer,
  catalogue,
  defaultApp,
  freshKey,
  makeCatalogue,
  sampleServerNextTo,
  shootOnFailure,
  relaunch,
  videoPlays,
  waitFor,
  watchdog,
  picturesShown,
} from '../../../testing/window.mjs';

const tlsDir = process.env.KESTROVA_TLS_DIR;
if (!tlsDir) throw new Error('run this inside host/tests/window/tls-session.sh');
const pem = (name) => join(tlsDir, name);
const fingerprint = (name) =>
  execFileSync('openssl', ['x509', '-in', pem(name), '-noout', '-fingerprint', '-sha256'], { encoding: 'utf8' })
    .trim()
    .split('=')[1];

const appBinary = resolve(process.argv[2] ?? defaultApp);
const serverBinary = resolve(process.argv[3] ?? sampleServerNextTo(appBinary));
const key = freshKey();
const plain = new SampleServer(serverBinary, key);
const named = new SampleServer(serverBinary, key, { cert: pem('named.pem'), key: pem('named.key') });
const testName = 'kestrova-test.localdomain';

// A front for the plain sample server, on https with the given certificate
// or on plain http, that counts the requests reaching it and those that carry
// the key. Each request goes on to the sample server as it came.
async function front(tls, port = 0) {
  const seen = { requests: 0, keyed: 0 };
  const handler = (request, response) => {
    seen.requests += 1;
    if (request.url.includes(`api_key=${key}`)) seen.keyed += 1;
    const upstream = httpRequest(
      `${plain.url}${request.url}`,
      { method: request.method, headers: request.headers },
      (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      },
    );
    upstream.on('error', () => response.destroy());
    request.pipe(upstream);
  };
  const server = tls
    ? createHttpsServer({ cert: readFileSync(pem(`${tls}.pem`)), key: readFileSync(pem(`${tls}.key`)) }, handler)
    : createHttpServer(handler);
  server.listen(port, '127.0.0.1');
  await once(server, 'listening');
  const bound = server.address().port;
  return {
    seen,
    port: bound,
    url: `${tls ? 'https' : 'http'}://127.0.0.1:${bound}`,
    close: () => {
      server.close();
      server.closeAllConnections();
    },
  };
}

const profile = mkdtempSync(join(tmpdir(), 'kestrova-profile-'));
const configDir = join(profile, 'config');
const settingsFile = join(configDir, 'kestrova-studio/settings.json');
// The key from the environment, so that a restart has it without a keyring;
// the address and the trust from settings.json only.
const env = {
  XDG_CONFIG_HOME: configDir,
  XDG_DATA_HOME: join(profile, 'data'),
  XDG_RUNTIME_DIR: join(profile, 'run'),
  DBUS_SESSION_BUS_ADDRESS: '',
  KESTROVA_SERVER_URL: '',
  KESTROVA_API_KEY: key,
};

let app;
let driver;
let p;
let shot;
let selfSigned;

async function launch() {
  app = await relaunch(appBinary, app, env, (session) => ({ driver, page: p, shot } = session));
}

const journey = (name, body) => it(name, () => shootOnFailure(shot, name, body));
const writeSettings = (settings) => {
  mkdirSync(join(configDir, 'kestrova-studio'), { recursive: true, mode: 0o700 });
  writeFileSync(settingsFile, JSON.stringify(settings), { mode: 0o600 });
};

// Every thumbnail in view has loaded a picture.
const pictures = (selector, what) => picturesShown(driver, selector, what);

// Preferences, with a new address typed into its form and saved.
async function saveAddress(url) {
  if ((await p.count('.kv-prefs-modal')) === 0) {
    await driver.click(await driver.find('.gs-connection'));
    await p.rendered('.kv-prefs-modal', 'Preferences');
  }
  const [urlField] = await driver.findAll('.kv-prefs-modal form input');
  await driver.clear(urlField);
  await driver.sendKeys(urlField, `${url}${Keys.Enter}`);
}

describe('https and the trust screen in the real window', () => {
  const stopWatchdog = watchdog(170, async () => {
    await app?.stop().catch(() => {});
    selfSigned?.close();
    await plain.stop().catch(() => {});
    await named.stop().catch(() => {});
  });

  before(async () => {
    mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
    makeCatalogue();
    await plain.start();
    await named.start();
  });

  after(async () => {
    stopWatchdog();
    await app?.stop().catch(() => {});
    selfSigned?.close();
    await plain.stop().catch(() => {});
    await named.stop().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  });

  journey('a certificate of an authority the machine trusts connects without a question', async () => {
    const address = `https://${testName}:${named.port}`;
    writeSettings({ server_url: address });
    await launch();
    await driver.go('kestrova://localhost/library');
    await p.rendered('.mp-file-card', 'the Library');
    assert.equal(await p.count('.kv-connect'), 0);
    assert.equal(await p.text('.gs-connection'), `Connected · ${testName}:${named.port}`);
    // The web view trusts the authority too: its thumbnails load.
    await pictures('.mp-file-card img.lt-thumb', 'the thumbnails over https');
    assert.deepEqual(JSON.parse(readFileSync(settingsFile, 'utf8')), { server_url: address });
    await shot('tls-authority');
  });

  journey('a self-signed certificate is shown, and the key goes only after the person trusts it', async () => {
    selfSigned = await front('self');
    await saveAddress(selfSigned.url);
    await p.rendered('.kv-prefs-modal .kv-certificate', 'the certificate');
    const shown = await p.texts('.kv-prefs-modal .kv-certificate-fingerprint');
    assert.deepEqual(shown, [fingerprint('self.pem')]);
    assert.equal(
      await p.text('.kv-prefs-modal .kv-certificate-trust'),
      `Trust this certificate for 127.0.0.1:${selfSigned.port}`,
    );
    // The handshake stopped the exchange: not one request, let alone the key.
    assert.deepEqual(selfSigned.seen, { requests: 0, keyed: 0 });
    await shot('tls-self-signed');

    await driver.click(await driver.find('.kv-prefs-modal .kv-certificate-trust'));
    // The address moves to another origin, so a new document shows it.
    await waitFor(async () => (await p.text('.gs-connection')) === `Connected · 127.0.0.1:${selfSigned.port}`, {
      what: 'the connection to the trusted server',
    });
    assert.ok(selfSigned.seen.keyed > 0, 'the key never arrived after the trust');
    const saved = JSON.parse(readFileSync(settingsFile, 'utf8'));
    assert.equal(saved.server_url, selfSigned.url);
    assert.equal(saved.trusted_certificates?.[`127.0.0.1:${selfSigned.port}`]?.sha256, fingerprint('self.pem'));

    await driver.go('kestrova://localhost/library');
    await p.rendered('.mp-file-card', 'the Library');
    await pictures('.mp-file-card img.lt-thumb', 'the thumbnails under the trusted certificate');
    const clip = catalogue.files.find((f) => f.file_name === 'lecture-hall.mp4');
    const card = await driver.findByText('.mp-file-card', clip.file_name);
    await driver.click(await driver.execElement('return arguments[0].querySelector(".mp-play-btn")', [element(card)]));
    await p.rendered('.video-player-modal', 'the player');
    await videoPlays(p);
    await driver.pressKey(Keys.Escape);

    const person = catalogue.identities[0];
    await driver.go('kestrova://localhost/people');
    await p.rendered('.person-card', 'the people');
    await driver.click(await driver.findByText('.person-card', person.name));
    await p.rendered('.detail-modal .face-thumb', 'the faces');
    await pictures('.detail-modal .face-thumb img', 'the faces under the trusted certificate');
  });

  journey('a restart connects to the trusted server without asking', async () => {
    await launch();
    await driver.go('kestrova://localhost/library');
    await p.rendered('.mp-file-card', 'the Library after a restart');
    assert.equal(await p.count('.kv-connect'), 0);
    await pictures('.mp-file-card img.lt-thumb', 'the thumbnails after a restart');
  });

  journey('a changed certificate is refused and the key stays home', async () => {
    await app.stop();
    app = undefined;
    const port = selfSigned.port;
    selfSigned.close();
    selfSigned = await front('other', port);
    await launch();
    await driver.go('kestrova://localhost/library');
    await p.rendered('.kv-connect .kv-certificate', 'the changed certificate');
    assert.match(await p.text('.kv-connect [role="status"]'), /The server's certificate changed/);
    assert.deepEqual(await p.texts('.kv-connect .kv-certificate-fingerprint'), [
      fingerprint('other.pem'),
      fingerprint('self.pem'),
    ]);
    assert.equal(selfSigned.seen.keyed, 0, 'the key reached a server with another certificate');
    await shot('tls-changed');
  });

  journey('plain http warns before the key leaves the machine, and not on loopback', async () => {
    const open = await front(null);
    try {
      await saveAddress(`http://${testName}:${open.port}`);
      await p.rendered('.kv-clear-warning', 'the warning');
      assert.match(await p.text('.kv-clear-warning'), /unencrypted/);
      assert.deepEqual(open.seen, { requests: 0, keyed: 0 });
      await shot('tls-plain-warning');

      await saveAddress(open.url);
      await waitFor(async () => (await p.text('.gs-connection')) === `Connected · 127.0.0.1:${open.port}`, {
        what: 'the loopback connection',
      });
      assert.equal(await p.count('.kv-clear-warning'), 0);
      assert.ok(open.seen.keyed > 0);
    } finally {
      open.close();
    }
  });
});
