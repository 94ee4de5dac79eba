// Real-window smoke test: drives the built app through WebKitWebDriver (run
// it under Xvfb) against a stub analysis server on loopback.
//
// usage: node smoke.mjs <path-to-kestrova-studio>
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { resolve } from 'node:path';
import { defaultApp, serveOnLoopback, startApp, waitFor, watchdog } from '../../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const key = 'smoke_0123456789abcdef0123456789abcdef_1700000000_deadbeef';
const files = [
  {
    file_uuid: 'u-1',
    file_name: 'clip.mp4',
    file_size: 1572864,
    modified_time: '2024-03-01T23:30:00-05:00',
    is_registered: true,
  },
  {
    file_uuid: 'u-2',
    file_name: 'photo.jpg',
    file_size: 2048,
    modified_time: '2023-01-01T00:00:00Z',
    is_registered: false,
  },
];

let hang = false;
function answer(request, response) {
  if (hang) return; // never answers
  const url = new URL(request.url, 'http://stub');
  const authorised = url.searchParams.get('api_key') === key;
  response.setHeader('content-type', 'application/json');
  if (!authorised) return response.writeHead(401).end('{"error":"bad key"}');
  if (url.pathname === '/api/v1/files/scan') return response.end(JSON.stringify({ files }));
  response.writeHead(404).end('{"error":"not found"}');
}

let stub;
let app;
let driver;
const stopAll = async () => {
  await app?.stop();
  stub?.close();
};
const stopWatchdog = watchdog(300, stopAll);

const invoke = (name, args) =>
  driver.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__HOST_INTERNALS__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error, type: typeof error }));`,
    [name, args],
  );
const rendered = (selector) =>
  waitFor(() => driver.exec('return !!document.querySelector(arguments[0])', [selector]), { what: selector });

describe('the app in a real window', () => {
  before(async () => {
    stub = await serveOnLoopback(answer);
    // Arguments on the command line must change nothing.
    app = await startApp(appBinary, {
      env: { KESTROVA_SERVER_URL: stub.url, KESTROVA_API_KEY: key },
      args: ['--ignored', 'argument'],
    });
    driver = app.driver;
  });

  after(async () => {
    stopWatchdog();
    await stopAll();
  });

  it('the window opens with its title and renders the page', async () => {
    assert.equal(await driver.title(), 'Kestrova Studio');
    await rendered('.kv-app .kv-side');
    assert.equal(await driver.url(), 'kestrova://localhost/search');
  });

  it('the page scheme serves files and falls back to the document', async () => {
    const rows = await driver.execAsync(
      `const done = arguments[arguments.length - 1];
       const script = '/assets/' + document.querySelector('script[type=module]').src.split('/assets/')[1];
       const paths = ['kestrova://localhost', '/', '/index.html', script + '?v=2#top', '/library', '/library/',
                      '/icons/Search%2Epng', '/Icons/Search.png', '/missing.png', '/assets/'];
       Promise.all(paths.map(async (path) => {
         const response = await fetch(path);
         const body = await response.arrayBuffer();
         return [path, response.status, response.headers.get('content-type'), body.byteLength,
                 response.headers.get('access-control-allow-origin'), response.headers.get('content-security-policy')];
       })).then(done, (error) => done(String(error)));`,
    );
    const documentSize = rows[0][3];
    const server = new URL(stub.url).origin;
    const expectedPolicy =
      "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; " +
      `img-src 'self' ${server}; media-src ${server}; connect-src 'self'; ` +
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    for (const [path, status, type, size, origin, policy] of rows) {
      const expected = path.startsWith('/assets/index')
        ? 'text/javascript'
        : path.includes('%2E')
          ? 'image/png'
          : 'text/html';
      assert.equal(status, 200, path);
      assert.equal(type, expected, path);
      assert.equal(origin, 'kestrova://localhost', path);
      assert.equal(policy, expectedPolicy, path);
      if (expected === 'text/html') assert.equal(size, documentSize, path);
    }
  });

  it('under its policy the page runs no inline script or eval and loads no image from elsewhere', async () => {
    // Another server on loopback that counts what reaches it.
    let reached = 0;
    const elsewhere = await serveOnLoopback((request, response) => {
      reached += 1;
      response.writeHead(404).end();
    });
    try {
      const outcome = await driver.execAsync(
        `const done = arguments[arguments.length - 1];
         const inline = document.createElement('script');
         inline.textContent = 'window.__inlineRan = true;';
         document.body.append(inline);
         let evaluated;
         try { evaluated = eval('1 + 1'); } catch (error) { evaluated = error.name; }
         let made;
         try { made = new Function('return 2')(); } catch (error) { made = error.name; }
         const image = new Image();
         image.onload = () => done({ inline: !!window.__inlineRan, evaluated, made, image: 'loaded' });
         image.onerror = () => done({ inline: !!window.__inlineRan, evaluated, made, image: 'refused' });
         image.src = arguments[0] + '/picture.png';
         document.body.append(image);`,
        [elsewhere.url],
      );
      assert.deepEqual(outcome, { inline: false, evaluated: 'EvalError', made: 'EvalError', image: 'refused' });
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(reached, 0, 'the other server was asked');
      // The page itself still works: its script runs and a command answers.
      assert.equal(await driver.exec('return !!document.querySelector(".kv-app .kv-side")'), true);
    } finally {
      elsewhere.close();
    }
  });

  it('a command round-trips through the bridge', async () => {
    const answer = await invoke('get_files', { pageSize: 500 });
    assert.deepEqual(answer, { ok: true, value: files.map((f) => ({ ...f })) });
  });

  it('rejections are bare strings', async () => {
    for (const [name, text] of [
      ['get_filez', 'Command get_filez not found'],
      ['GET_FILES', 'Command GET_FILES not found'],
      ['plugin:shell|open', 'Command plugin:shell|open not allowed by ACL'],
      ['plugin:event|listen', 'Command plugin:event|listen not allowed by ACL'],
    ])
      assert.deepEqual(await invoke(name, {}), { ok: false, error: text, type: 'string' });
    const bad = await invoke('get_files', { pageSize: '500' });
    assert.equal(bad.type, 'string');
    assert.match(bad.error, /^invalid args `pageSize` for command `get_files`: /);
  });

  it('a reload on /library shows the page again', async () => {
    await driver.go('kestrova://localhost/library');
    await rendered('#kv-files-page');
    await driver.refresh();
    await rendered('#kv-files-page');
    assert.equal(await driver.url(), 'kestrova://localhost/library');
  });

  it('a target="_blank" link and a foreign navigation open nothing', async () => {
    await driver.exec(`const a = document.createElement('a');
      a.href = 'https://example.com/'; a.target = '_blank'; a.id = 'ext'; a.textContent = 'out';
      document.body.append(a); a.click();`);
    await driver.exec(`location.href = 'https://example.com/elsewhere';`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await driver.cmd('GET', '/window/handles')).length, 1);
    assert.equal(await driver.url(), 'kestrova://localhost/library');
  });

  it('quitting ends the process with status 0, even with a call in flight', async () => {
    hang = true;
    await driver.exec(`window.__HOST_INTERNALS__.invoke('get_files', { pageSize: 1 }); return true;`);
    await driver.deleteSession();
    assert.equal(await waitFor(() => app.exitStatus(), { what: 'the app to exit' }), '0');
  });
});
