// Command figures in the real window, driven through WebKitWebDriver (run
// under a display, e.g. xvfb-run), against a minimal server that answers
// prepared bytes:
//  - invoke -> resolved value against the page's own fetch(sameURL) +
//    json() of the same answer, in the same window, in alternating batches:
//    get_files with 500 files (about 83 KB) and with an empty list; beside
//    them the streamed road (the list in pieces from the page's scheme);
//  - where the time of one 500-file call goes, stage by stage (the app run
//    again with KESTROVA_STAGE_LOG);
//  - 20 concurrent calls against a server that waits 2 s, against one call;
//  - one 50,000-file get_files (the whole of a large library), stage by
//    stage, with the host's peak memory above what it held before the call.
// Prints medians and ratios; never fails on a figure. The page's policy lets
// it fetch from the server only in a build configured with
// -DKESTROVA_BENCH_PAGE_FETCH=ON, which scripts/bench.sh makes for this.
//
// usage: node bridge.mjs <kestrova-studio> [rounds]
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { makeFiles } from '../../testing/fixtures.js';
import { defaultApp, serveOnLoopback, startApp, waitFor } from '../../testing/window.mjs';
import { processTree } from './memory.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const rounds = Number(process.argv[3] ?? 31);
const key = 'bench_0123456789abcdef0123456789abcdef_1700000000_deadbeef';
const files = Array.from({ length: 500 }, (_, i) => ({
  file_uuid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
  file_name: `clip-${i}.mp4`,
  file_size: 1000000 + i * 7919,
  modified_time: new Date(Date.UTC(2024, 0, 1) + i * 3600e3).toISOString(),
  is_registered: i % 3 === 0,
}));
const LARGE = 50000;
const answers = {
  500: Buffer.from(JSON.stringify({ files })),
  0: Buffer.from('{"files":[]}'),
  [LARGE]: Buffer.from(JSON.stringify({ files: makeFiles(LARGE) })),
};
let delayMs = 0;
const server = await serveOnLoopback((request, response) => {
  const size = new URL(request.url, 'http://x').searchParams.get('page_size');
  const body = answers[size] ?? answers[0];
  setTimeout(() => {
    // The page's own fetch comes from the page origin and needs CORS.
    response.writeHead(200, {
      'content-type': 'application/json',
      'content-length': body.length,
      'access-control-allow-origin': '*',
    });
    response.end(body);
  }, delayMs);
});
const base = server.url;
const urlFor = (size) => `${base}/api/v1/files/scan?api_key=${key}&page_size=${size}`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (label, value, digits = 3) => console.log(`${label.padEnd(48)} ${value.toFixed(digits).padStart(10)}`);

async function session(env, body) {
  const app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: base, KESTROVA_API_KEY: key, ...env } });
  const { driver } = app;
  driver.host = () =>
    processTree(driver.child.pid).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('kestrova-studi');
      } catch {
        return false;
      }
    });
  driver.requestTimeout = 600_000;
  try {
    await driver.cmd('POST', '/timeouts', { script: 600_000 });
    await waitFor(() => driver.exec('return !!window.__HOST_INTERNALS__'), { what: 'the bridge' });
    return await body(driver);
  } finally {
    await app.stop();
  }
}

// WebKit's performance.now() ticks in whole milliseconds, so each sample is
// the mean of a batch of sequential calls. Batches of the two ways alternate,
// and which goes first alternates by round, so that drift on a busy machine
// hits both alike.
const compareScript = `
  const [size, url, rounds, batch, done] = arguments;
  const ways = {
    invoke: () => window.__HOST_INTERNALS__.invoke('get_files', { pageSize: size }),
    fetch: () => fetch(url).then((r) => r.json()).then((answer) => answer.files),
    // The list's own road: pieces read from the page's scheme.
    stream: () => {
      const list = [];
      return window.__HOST_INTERNALS__
        .stream('get_files', { pageSize: size }, { afterPaint: false, onPiece: (piece) => list.push(...piece) })
        .then(() => list);
    },
  };
  const orders = [
    ['invoke', 'fetch', 'stream'],
    ['fetch', 'stream', 'invoke'],
    ['stream', 'invoke', 'fetch'],
  ];
  (async () => {
    const times = { invoke: [], fetch: [], stream: [] };
    for (let r = 0; r < rounds; r++) {
      for (const way of orders[r % 3]) {
        const t = performance.now();
        for (let i = 0; i < batch; i++) {
          const list = await ways[way]();
          if (list.length !== size) throw new Error(way + ': ' + list.length + ' files instead of ' + size);
        }
        times[way].push((performance.now() - t) / batch);
      }
    }
    done(times);
  })().catch((e) => done(String(e)));`;

// The page's side of a reply: the event from the relay and the JSON.parse of
// the envelope in the page's own world.
const pageSideScript = `
  const [size, calls, done] = arguments;
  (async () => {
    const list = await window.__HOST_INTERNALS__.invoke('get_files', { pageSize: size });
    const envelope = '{"id":1,"ok":true,"value":' + JSON.stringify(list) + '}';
    let sink = 0;
    const listener = (event) => { sink += JSON.parse(event.detail).value.length; };
    document.addEventListener('bench:reply', listener);
    const t = performance.now();
    for (let i = 0; i < calls; i++) document.dispatchEvent(new CustomEvent('bench:reply', { detail: envelope }));
    const each = (performance.now() - t) / calls;
    document.removeEventListener('bench:reply', listener);
    done(sink === calls * size ? each : 'lost replies');
  })().catch((e) => done(String(e)));`;

const sequentialScript = `
  const [size, calls, batch, done] = arguments;
  (async () => {
    const times = [];
    for (let b = 0; b < calls / batch; b++) {
      const t = performance.now();
      for (let i = 0; i < batch; i++) await window.__HOST_INTERNALS__.invoke('get_files', { pageSize: size });
      times.push((performance.now() - t) / batch);
    }
    done(times);
  })().catch((e) => done(String(e)));`;

const concurrentScript = `
  const done = arguments[arguments.length - 1];
  const call = () => window.__HOST_INTERNALS__.invoke('get_files', { pageSize: 500 });
  (async () => {
    let t = performance.now();
    await call();
    const one = performance.now() - t;
    t = performance.now();
    const lists = await Promise.all(Array.from({ length: 20 }, call));
    if (lists.some((l) => l.length !== 500)) throw new Error('short list');
    done([one, performance.now() - t]);
  })().catch((e) => done(String(e)));`;

// The host's peak resident memory over one call, above what it held just
// before: the kernel's high-water mark is reset first (needs root).
const largeScript = `
  const [size, done] = arguments;
  const t = performance.now();
  window.__HOST_INTERNALS__.invoke('get_files', { pageSize: size }).then(
    (list) => done(list.length === size ? performance.now() - t : 'short list'), (e) => done(String(e)));`;
const status = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

const check = (value) => {
  if (typeof value === 'string') throw new Error(`in the page: ${value}`);
  return value;
};

const work = mkdtempSync(join(tmpdir(), 'kestrova-bridge-bench-'));
try {
  const figures = await session({}, async (driver) => {
    const out = {};
    for (const size of [500, 0]) {
      const times = check(await driver.execAsync(compareScript, [size, urlFor(size), rounds, 20]));
      out[size] = { invoke: median(times.invoke), fetch: median(times.fetch), stream: median(times.stream) };
    }
    delayMs = 2000;
    [out.one, out.twenty] = check(await driver.execAsync(concurrentScript));
    delayMs = 0;
    return out;
  });

  const log = join(work, 'stages.log');
  const stages = await session({ KESTROVA_STAGE_LOG: log }, async (driver) => {
    const total = median(check(await driver.execAsync(sequentialScript, [500, 200, 10])));
    const page = check(await driver.execAsync(pageSideScript, [500, 200]));
    return { total, page };
  });
  const readStages = (file) => {
    const samples = {};
    for (const line of existsSync(file) ? readFileSync(file, 'utf8').split('\n') : []) {
      const [stage, us] = line.split(' ');
      if (stage) (samples[stage] ??= []).push(Number(us));
    }
    return samples;
  };
  const samples = readStages(log);
  // The first call warms caches; its stages are left out.
  const us = (stage) => (samples[stage] ? median(samples[stage].slice(1)) : NaN);

  const largeLog = join(work, 'large.log');
  const large = await session({ KESTROVA_STAGE_LOG: largeLog }, async (driver) => {
    const pid = driver.host();
    const before = status(pid, 'VmRSS');
    const reset = resetPeak(pid);
    const total = check(await driver.execAsync(largeScript, [LARGE]));
    return { total, before, peak: status(pid, 'VmHWM'), after: status(pid, 'VmRSS'), reset };
  });
  const largeSamples = readStages(largeLog);
  const largeUs = (stage) => (largeSamples[stage] ? largeSamples[stage][0] : NaN);

  const cells = (values) => values.map((v) => (typeof v === 'number' ? v.toFixed(3) : v).padStart(10)).join(' ');
  console.log(`${'get_files, median ms per call'.padEnd(48)} ${cells(['invoke', 'fetch', 'stream'])}`);
  for (const size of [500, 0]) {
    const f = figures[size];
    const label = size ? '500 files (83 KB)' : 'empty list';
    console.log(`${label.padEnd(48)} ${cells([f.invoke, f.fetch, f.stream])}`);
  }
  row('ratio invoke / page fetch, 500 files', figures[500].invoke / figures[500].fetch, 2);
  row('ratio invoke / page fetch, empty list', figures[0].invoke / figures[0].fetch, 2);
  row('ratio stream / page fetch, 500 files', figures[500].stream / figures[500].fetch, 2);
  console.log();

  const native = [
    ['HTTP exchange', 'http'],
    ['JSON decoding into the list for the page', 'parse'],
    ['hop to the main loop', 'hop'],
    ['transport: request taken in (native)', 'receive'],
    ['transport: reply handed out (native)', 'deliver'],
  ];
  const totalUs = stages.total * 1000;
  const pageUs = stages.page * 1000;
  const known = native.reduce((sum, [, stage]) => sum + (us(stage) || 0), 0) + pageUs;
  console.log(`${'stage of one 500-file get_files'.padEnd(48)} ${'median us'.padStart(10)}`);
  for (const [label, stage] of native) row(label, us(stage), 1);
  row('transport: the rest (worlds, IPC, scheduling)', totalUs - known, 1);
  row('page side: reply event + JSON.parse', pageUs, 1);
  row('invoke -> resolved, with the stage log on', totalUs, 1);
  console.log();

  const mib = (kib) => kib / 1024;
  const answerMiB = answers[LARGE].length / 1048576;
  console.log(
    `${`stage of one ${LARGE}-file get_files (${answerMiB.toFixed(1)} MiB)`.padEnd(48)} ${'us'.padStart(10)}`,
  );
  for (const [label, stage] of native) row(label, largeUs(stage), 0);
  row('invoke -> resolved, with the stage log on', large.total * 1000, 0);
  row(`host RSS before the call (MiB)`, mib(large.before), 1);
  row(`host peak during the call (MiB)${large.reset ? '' : ', since start'}`, mib(large.peak), 1);
  row('host peak above before / answer size', mib(large.peak - large.before) / answerMiB, 2);
  console.log();

  row('one call, server waits 2 s (ms)', figures.one, 0);
  row('20 concurrent calls, server waits 2 s (ms)', figures.twenty, 0);
  row('ratio 20 / 1', figures.twenty / figures.one, 2);
} finally {
  rmSync(work, { recursive: true, force: true });
  server.close();
}
