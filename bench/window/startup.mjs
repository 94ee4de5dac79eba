// Start-up time (process start to the first load-finished) and memory of the
// whole process tree (host + WebKit's web and network processes) with the
// page loaded, for the app and for a bare WebKitGTK window. Runs of the two
// alternate, so that a busy machine weighs on both alike. Memory is the
// tree's resident set (RSS) and its proportional share (PSS: pages shared
// between the processes, or with other programs, count once in all). Run
// under a display (xvfb-run). Prints medians; never fails on a figure.
//
// usage: node startup.mjs <kestrova-studio> <bare_window> [runs]
import { spawn } from 'node:child_process';
import { treeMemory } from './memory.mjs';

const [app, bare, runs = '5'] = process.argv.slice(2);

async function measure(binary, env = {}) {
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, KESTROVA_REPORT_LOAD: '1', ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const ms = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary}: no load-finished in 60 s`)), 60000);
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('load-finished')) {
        clearTimeout(timer);
        resolve(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
  });
  await new Promise((r) => setTimeout(r, 2000)); // let the page settle
  const memory = treeMemory(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  return { ms, ...memory };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Extra variants of the app to compare: STARTUP_VARIANTS=NAME=value,... runs
// the app once more per setting, with that variable in its environment.
const variants = [
  ['bare window', bare, {}],
  ['kestrova-studio', app, {}],
  ...(process.env.STARTUP_VARIANTS ?? '')
    .split(',')
    .filter(Boolean)
    .map((v) => [`app ${v}`, app, Object.fromEntries([v.split('=')])]),
];
const samples = new Map(variants.map(([name]) => [name, []]));
for (let i = 0; i < Number(runs); i++)
  for (const [name, binary, env] of i % 2 ? [...variants].reverse() : variants)
    samples.get(name).push(await measure(binary, env));

const results = new Map(
  [...samples].map(([name, s]) => [
    name,
    {
      ms: median(s.map((x) => x.ms)),
      rss: median(s.map((x) => x.rss)),
      pss: median(s.map((x) => x.pss)),
      byName: Object.fromEntries(
        [...new Set(s.flatMap((x) => Object.keys(x.byName)))].map((n) => [n, median(s.map((x) => x.byName[n] ?? 0))]),
      ),
    },
  ]),
);
const b = results.get('bare window');
const mib = (kib) => (kib / 1024).toFixed(1);
console.log(
  `${'program'.padEnd(22)} ${'start ms'.padStart(9)} ${'RSS MiB'.padStart(9)} ${'PSS MiB'.padStart(9)}` +
    `   ${'start'.padStart(6)} ${'RSS'.padStart(6)} ${'PSS'.padStart(6)}  (ratios to the bare window)`,
);
for (const [name, r] of results)
  console.log(
    `${name.padEnd(22)} ${r.ms.toFixed(0).padStart(9)} ${mib(r.rss).padStart(9)} ${mib(r.pss).padStart(9)}` +
      `   ${(r.ms / b.ms).toFixed(2).padStart(6)} ${(r.rss / b.rss).toFixed(2).padStart(6)} ${(r.pss / b.pss).toFixed(2).padStart(6)}`,
  );
console.log('RSS MiB by process (medians):');
for (const [name, r] of results)
  console.log(
    `${name.padEnd(22)} ${Object.entries(r.byName)
      .map(([n, kib]) => `${n} ${mib(kib)}`)
      .join(', ')}`,
  );
