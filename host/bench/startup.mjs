// Start-up time (process start to the first load-finished) and resident
// memory of the whole process tree (host + WebKit's web and network
// processes) with the page loaded, for the app and for a bare WebKitGTK
// window. Run under a display (xvfb-run). Prints medians; never fails on a
// figure.
//
// usage: node startup.mjs <kestrova-studio> <bare_window> [runs]
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

const [app, bare, runs = '5'] = process.argv.slice(2);

function treeRssKb(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // the process ended between the listing and the read
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  let total = 0;
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue;
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // ended since the listing: it holds no memory any more
    }
  }
  return total;
}

async function measure(binary) {
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, KESTROVA_REPORT_LOAD: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const ms = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary}: no load-finished in 30 s`)), 30000);
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('load-finished')) {
        clearTimeout(timer);
        resolve(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
  });
  await new Promise((r) => setTimeout(r, 1500)); // let the page settle
  const rss = treeRssKb(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  return { ms, rss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = {};
for (const [name, binary] of [
  ['bare window', bare],
  ['kestrova-studio', app],
]) {
  const samples = [];
  for (let i = 0; i < Number(runs); i++) samples.push(await measure(binary));
  results[name] = { ms: median(samples.map((s) => s.ms)), rss: median(samples.map((s) => s.rss)) };
}
const a = results['kestrova-studio'];
const b = results['bare window'];
console.log(`${'program'.padEnd(18)} ${'start ms'.padStart(10)} ${'tree RSS MiB'.padStart(14)}`);
for (const [name, r] of Object.entries(results))
  console.log(`${name.padEnd(18)} ${r.ms.toFixed(0).padStart(10)} ${(r.rss / 1024).toFixed(1).padStart(14)}`);
console.log(
  `${'ratio'.padEnd(18)} ${(a.ms / b.ms).toFixed(2).padStart(10)} ${(a.rss / b.rss).toFixed(2).padStart(14)}`,
);
