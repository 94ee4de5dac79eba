// Command figures in the real window, driven through WebKitWebDriver (run
// under a display, e.g. xvfb-run):
//  - get_files with 500 files: invoke-to-reply in the page against a raw HTTP
//    GET of the same URL from this process, medians of the same run;
//  - 20 concurrent calls against a server that waits 2 s, against one call.
// Prints figures; never fails on them.
//
// usage: node bridge.mjs <kestrova-studio>
import { get } from 'node:http';
import { resolve } from 'node:path';
import { defaultApp, serveOnLoopback, startApp, waitFor } from '../tests/window/support.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const key = 'bench_0123456789abcdef0123456789abcdef_1700000000_deadbeef';
const files = Array.from({ length: 500 }, (_, i) => ({
  file_uuid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
  file_name: `clip-${i}.mp4`,
  file_size: 1000000 + i * 7919,
  modified_time: new Date(Date.UTC(2024, 0, 1) + i * 3600e3).toISOString(),
  is_registered: i % 3 === 0,
}));
const body = JSON.stringify({ files });
let delayMs = 0;
const server = await serveOnLoopback((request, response) => {
  setTimeout(() => response.setHeader('content-type', 'application/json').end(body), delayMs);
});
const base = server.url;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: base, KESTROVA_API_KEY: key } });
const { driver } = app;
try {
  await waitFor(() => driver.exec('return !!window.__HOST_INTERNALS__'), { what: 'the bridge' });

  // WebKit's performance.now() ticks in whole milliseconds, so each sample
  // is the mean of a batch of sequential calls.
  const batches = 31;
  const batch = 10;
  const inPage = await driver.execAsync(
    `const [batches, batch, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
     (async () => {
       const times = [];
       for (let b = 0; b < batches; b++) {
         const t = performance.now();
         for (let i = 0; i < batch; i++) {
           const list = await window.__HOST_INTERNALS__.invoke('get_files', { pageSize: 500 });
           if (list.length !== 500) throw new Error('short list');
         }
         times.push((performance.now() - t) / batch);
       }
       done(times);
     })().catch((e) => done(String(e)));`,
    [batches, batch],
  );
  // The app opens a fresh connection per call; so does this raw GET.
  const rawGet = () =>
    new Promise((resolve, reject) => {
      get(`${base}/api/v1/files/scan?api_key=${key}&page_size=500`, { agent: false }, (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => resolve(JSON.parse(text).files));
      }).on('error', reject);
    });
  const raw = [];
  for (let b = 0; b < batches; b++) {
    const t = performance.now();
    for (let i = 0; i < batch; i++) if ((await rawGet()).length !== 500) throw new Error('short list');
    raw.push((performance.now() - t) / batch);
  }

  delayMs = 2000;
  const [one, twenty] = await driver.execAsync(
    `const done = arguments[arguments.length - 1];
     const call = () => window.__HOST_INTERNALS__.invoke('get_files', { pageSize: 500 });
     (async () => {
       let t = performance.now();
       await call();
       const one = performance.now() - t;
       t = performance.now();
       await Promise.all(Array.from({ length: 20 }, call));
       done([one, performance.now() - t]);
     })().catch((e) => done(String(e)));`,
  );

  const invokeMs = median(inPage);
  const rawMs = median(raw);
  console.log(`${'figure'.padEnd(44)} ${'median'.padStart(10)}`);
  console.log(`${'get_files x500, invoke to reply (ms)'.padEnd(44)} ${invokeMs.toFixed(3).padStart(10)}`);
  console.log(`${'get_files x500, raw HTTP GET + JSON.parse (ms)'.padEnd(44)} ${rawMs.toFixed(3).padStart(10)}`);
  console.log(`${'bridge overhead (ms)'.padEnd(44)} ${(invokeMs - rawMs).toFixed(3).padStart(10)}`);
  console.log(`${'one call, server waits 2 s (ms)'.padEnd(44)} ${one.toFixed(0).padStart(10)}`);
  console.log(`${'20 concurrent calls, server waits 2 s (ms)'.padEnd(44)} ${twenty.toFixed(0).padStart(10)}`);
  console.log(`${'ratio 20 / 1'.padEnd(44)} ${(twenty / one).toFixed(2).padStart(10)}`);
} finally {
  await app.stop();
  server.close();
}
