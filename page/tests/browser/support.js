// Starts `vite preview` on a free loopback port and Debian's Chromium, and
// installs a stand-in for the host's bridge in every page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { encodePng } from '../../../scripts/png.js';
import { freePort, waitFor } from '../../../testing/net.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVER = {
  base_url: 'http://127.0.0.1:3002',
  api_key: 'abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef',
};

// Fails early when the preview exits; its message is the last one seen.
const waitForHttp = (url, child) =>
  waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`vite preview exited with ${child.exitCode}`);
      return (await fetch(url)).ok;
    },
    { timeout: 20000, what: `vite preview at ${url}` },
  );

export async function startPreview() {
  const port = await freePort();
  const child = spawn(
    process.execPath,
    [
      join(root, 'node_modules/vite/bin/vite.js'),
      'preview',
      '--host',
      '127.0.0.1',
      '--port',
      String(port),
      '--strictPort',
      // Each test file runs its own preview, on a port of its own, at the
      // same time as the others: Vite's one-preview-per-project lock would
      // refuse all but the first.
      '--bypass-lock',
    ],
    {
      cwd: root,
      stdio: ['ignore', 'ignore', 'inherit'],
    },
  );
  const baseUrl = `http://127.0.0.1:${port}`;
  try {
    await waitForHttp(`${baseUrl}/`, child);
  } catch (error) {
    child.kill();
    throw error;
  }
  return {
    baseUrl,
    stop: () =>
      new Promise((res) => {
        if (child.exitCode !== null) return res();
        child.once('exit', () => res());
        child.kill('SIGTERM');
      }),
  };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'kestrova-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1400, height: 900 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The preview and the browser for one file of tests: started before its
// tests, stopped after them. The session's members are set once started.
export function browserSession() {
  const session = { preview: null, browser: null };
  before(async () => {
    session.preview = await startPreview();
    session.browser = await launchBrowser();
  });
  after(async () => {
    await session.browser?.close();
    await session.preview?.stop();
  });
  return session;
}

// A small bitmap per thumbnail, as the server's JPEG frames would be, so that
// screenshots show real tiles; the stream answers 404, as a server without
// that file would.
// A diagonal two-colour gradient with a darker hill, 160 by 120.
function gradientPng(seed) {
  const [w, h] = [160, 120];
  const a = [60 + ((seed * 53) % 160), 80 + ((seed * 97) % 140), 90 + ((seed * 31) % 150)];
  const b = a.map((v) => Math.max(0, v - 70));
  const rows = [];
  for (let y = 0; y < h; y += 1) {
    const row = Buffer.alloc(w * 3);
    for (let x = 0; x < w; x += 1) {
      const t = (x + y) / (w + h);
      const hill = y > h - 40 + Math.abs(x - 70) * -0.6 + Math.abs(x - 70) * 1.1 - 10;
      for (let c = 0; c < 3; c += 1) {
        const v = a[c] * (1 - t) + b[c] * t;
        row[x * 3 + c] = hill ? v * 0.6 : v;
      }
    }
    rows.push(row);
  }
  return encodePng(w, h, 3, rows);
}

const THUMBS = Array.from({ length: 8 }, (_, i) => gradientPng(i + 1));

function thumbnailFor(url) {
  const seed = [...url].reduce((sum, c) => (sum * 31 + c.charCodeAt(0)) % 9973, 7);
  return THUMBS[seed % THUMBS.length];
}

// What the stand-in host says of the connection: the settings in use, with
// the key in the keyring, and that a check of them passes.
export function connectionAnswers(server = SERVER, overrides = {}) {
  return {
    get_connection: {
      server_url: server.base_url,
      api_key: server.api_key,
      server_url_from_env: false,
      api_key_from_env: false,
      key_store: 'keyring',
      keyring_available: true,
      file_key: false,
      ...overrides,
    },
    check_connection: { ok: true },
    set_theme: null,
  };
}

// `appearance`: the theme and the desktop's preference as the host would
// hand them over ({ theme, desktop }); none, as outside the host.
export async function openPage(context, data, { server = SERVER, appearance = null } = {}) {
  const page = await context.newPage();
  await page.route(`${server.base_url}/**`, (route) => {
    const url = route.request().url();
    if (url.includes('/thumbnail?')) {
      return route.fulfill({ status: 200, contentType: 'image/png', body: thumbnailFor(url) });
    }
    return route.fulfill({ status: 404, body: '' });
  });
  await page.addInitScript(
    ({ replies, settings, appearance }) => {
      window.__calls = [];
      globalThis.__KESTROVA_SERVER__ = Object.freeze(settings);
      if (appearance) globalThis.__KESTROVA_APPEARANCE__ = Object.freeze(appearance);
      window.__HOST_INTERNALS__ = {
        invoke(name, args) {
          window.__calls.push([name, args]);
          if (!(name in replies)) return Promise.reject(`Command ${name} not found`);
          const reply = JSON.parse(JSON.stringify(replies[name]));
          // { rejected: { message, kind } }: a typed failure, as the host sends one.
          if (reply?.rejected) return Promise.reject(Object.assign(new Error(reply.rejected.message), reply.rejected));
          return Promise.resolve(reply);
        },
      };
    },
    { replies: { ...connectionAnswers(server), ...data }, settings: server, appearance },
  );
  return page;
}
