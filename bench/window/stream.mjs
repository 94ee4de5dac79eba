// The whole library's road in the real window (run under a display, e.g.
// xvfb-run): the built app under WebKitWebDriver against the sample server's
// synthetic library of BENCH_SIZE files (default 1,000,000), which answers no
// more than the page size asked for. Each launch opens the Library once and
// gives
//  - the time from the click to the whole list in place (the count no longer
//    says the rest is loading), beside the server's own time for the same
//    answer, read whole by this process, and the longest gap between two
//    animation frames meanwhile;
//  - the host's peak RSS above what it held idle before the click, sampled
//    every 10 ms while the list streams in;
//  - the web process's RSS once the list is in, and after jumping through
//    the whole grid in 100 steps.
// Launches alternate between the builds given, so a busy moment of the
// machine hits them alike. Prints medians; never fails on a figure.
//
// usage: node stream.mjs name@kestrova-studio [name@kestrova-studio ...]
import { readFileSync } from 'node:fs';
import {
  defaultApp,
  freshKey,
  origin,
  SampleServer,
  sampleServerNextTo,
  startApp,
  waitFor,
} from '../../testing/window.mjs';
import { buildsFrom, figureTable } from './builds.mjs';
import { processTree, treeMemory } from './memory.mjs';

const builds = buildsFrom(process.argv.slice(2));
const size = Number(process.env.BENCH_SIZE) || 1_000_000;
const turns = Number(process.env.BENCH_TURNS) || 3;
const step = (text) => process.stderr.write(`stream bench: ${text}\n`);

const rssOf = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const webRss = (root) =>
  Object.entries(treeMemory(root).byName)
    .filter(([name]) => name.startsWith('WebKitWebProc'))
    .reduce((sum, [, rss]) => sum + rss, 0);

// This tree's sample server: an older build may have no synthetic library.
const server = await new SampleServer(sampleServerNextTo(defaultApp), freshKey(), null, [
  '--synthetic',
  String(size),
]).start();
// The server's own time for the whole answer.
async function serverTime() {
  const started = performance.now();
  const response = await fetch(`${server.url}/api/v1/files/scan?api_key=${server.key}&page_size=${size}`);
  let bytes = 0;
  for await (const chunk of response.body) bytes += chunk.length;
  return { ms: performance.now() - started, bytes };
}

const { record, print } = figureTable(builds);

async function turn(build) {
  const { driver, stop } = await startApp(build.binary, {
    env: { KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: server.key },
  });
  try {
    driver.requestTimeout = 130_000;
    const exec = (script, args) => driver.exec(script, args);
    const host = processTree(driver.child.pid).find(
      (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'kestrova-studio',
    );
    await driver.go(`${origin}/search`);
    await waitFor(() => exec('return !!document.querySelector(".search-view")'), { what: 'the Search view' });
    await new Promise((done) => setTimeout(done, 1500));
    const idle = rssOf(host);
    await exec(`
      const bench = (window.__stream = { gap: 0, whole: null });
      let last = 0;
      let clicked = 0;
      window.addEventListener('click', () => { clicked = performance.now(); last = clicked; }, { capture: true, once: true });
      const tick = () => {
        const now = performance.now();
        if (clicked) bench.gap = Math.max(bench.gap, now - last);
        last = now;
        const text = document.querySelector('.mp-status')?.textContent.trim() ?? '';
        if (clicked && text && !/loading|Loading/.test(text)) bench.whole = { ms: now - clicked, text };
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`);
    let peak = idle;
    const sampler = setInterval(() => {
      try {
        peak = Math.max(peak, rssOf(host));
      } catch {
        // gone
      }
    }, 10);
    await driver.click(await driver.find('a.gs-nav-item[href="/library"]'));
    const whole = await waitFor(() => exec('return window.__stream.whole'), { timeout: 120_000, interval: 100 });
    clearInterval(sampler);
    step(`${build.name}: "${whole.text}"`);
    record(build.name, 'click -> whole list in place (ms)', whole.ms);
    record(build.name, 'longest frame gap meanwhile (ms)', await exec('return window.__stream.gap'));
    record(build.name, 'host peak RSS above idle (MiB)', (peak - idle) / 1024);
    record(build.name, 'host idle RSS (MiB)', idle / 1024);
    await new Promise((done) => setTimeout(done, 1000));
    record(build.name, 'web process RSS, list in (MiB)', webRss(driver.child.pid) / 1024);
    const height = await exec('return document.documentElement.scrollHeight');
    for (let y = 0; y < height; y += Math.max(1600, Math.ceil(height / 100))) {
      await exec('window.scrollTo(0, arguments[0])', [y]);
      await driver.execAsync(
        'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));',
      );
    }
    await new Promise((done) => setTimeout(done, 1000));
    record(build.name, 'web process RSS after jumping through (MiB)', webRss(driver.child.pid) / 1024);
  } finally {
    await stop();
  }
}

try {
  for (let t = 0; t < turns; t += 1) {
    const answered = await serverTime();
    record('server', 'server: the whole answer read (ms)', answered.ms);
    record('server', 'server: its size (MB)', answered.bytes / 1e6);
    for (const build of builds) {
      step(`${build.name}: turn ${t + 1} of ${turns}`);
      await turn(build).catch((error) => step(`turn failed: ${error.message}`));
    }
  }
} finally {
  await server.stop();
}

print(`${size} files; ${turns} launches each`, 46);
