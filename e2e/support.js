// Starts `vite preview` on a free loopback port and Debian's Chromium, and
// installs a stand-in for the host's bridge in every page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const SERVER = { base_url: 'http://127.0.0.1:3002', api_key: 'abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef' };

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitForHttp(url, child, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`vite preview exited with ${child.exitCode}`);
    try {
      const reply = await fetch(url);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`vite preview did not answer at ${url}`);
}

export async function startPreview() {
  const port = await freePort();
  const child = spawn(process.execPath, [join(root, 'node_modules/vite/bin/vite.js'), 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort'], {
    cwd: root,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const baseUrl = `http://127.0.0.1:${port}`;
  try {
    await waitForHttp(`${baseUrl}/`, child);
  } catch (error) {
    child.kill();
    throw error;
  }
  return {
    baseUrl,
    stop: () => new Promise((res) => {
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
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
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

// A tiny image per thumbnail so that screenshots show real tiles; the stream
// answers 404, as a server without that file would.
function thumbnailSvg(url) {
  const hue = [...url].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">`
    + `<stop offset="0" stop-color="hsl(${hue},55%,62%)"/><stop offset="1" stop-color="hsl(${(hue + 40) % 360},60%,38%)"/></linearGradient></defs>`
    + `<rect width="160" height="120" fill="url(#g)"/><circle cx="118" cy="34" r="14" fill="#ffffffaa"/>`
    + `<path d="M0 120 L55 62 L90 96 L112 78 L160 120 Z" fill="#00000055"/></svg>`;
}

export async function openPage(context, data, { server = SERVER } = {}) {
  const page = await context.newPage();
  await page.route(`${server.base_url}/**`, (route) => {
    const url = route.request().url();
    if (url.includes('/thumbnail?')) {
      return route.fulfill({ status: 200, contentType: 'image/svg+xml', body: thumbnailSvg(url) });
    }
    return route.fulfill({ status: 404, body: '' });
  });
  await page.addInitScript(({ replies, settings }) => {
    window.__calls = [];
    globalThis.__KESTROVA_SERVER__ = Object.freeze(settings);
    window.__HOST_INTERNALS__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        if (!(name in replies)) return Promise.reject(`Command ${name} not found`);
        return Promise.resolve(JSON.parse(JSON.stringify(replies[name])));
      },
    };
  }, { replies: data, settings: server });
  return page;
}
