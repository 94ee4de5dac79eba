// Media in the real window (WebKitGTK under a display): thumbnails per second
// and, for the video, the time to the first frame and of one seek, loaded the
// way the page loads them, straight from the sample server. Then the media
// probe: the same video from an application's own URI scheme, a data: URL and
// the server's http://, in a bare web view. Prints figures and the load
// average; never fails on a figure.
//
// usage: node media.mjs <kestrova-studio> <media_scheme_probe> [sample-server]
import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import {
  SampleServer,
  catalogue,
  catalogueDir,
  defaultApp,
  freshKey,
  makeCatalogue,
  sampleServerNextTo,
  startApp,
  waitFor,
} from '../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const probeBinary = resolve(process.argv[3] ?? join(appBinary, '../media_scheme_probe'));
const serverBinary = resolve(process.argv[4] ?? sampleServerNextTo(appBinary));
const THUMBNAILS = 200;
const VIDEO_RUNS = 3;

const load = () =>
  loadavg()
    .map((l) => l.toFixed(2))
    .join(' ');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const withThumbnails = catalogue.files.filter((f) => f.thumbnail).map((f) => f.file_uuid);
const video = catalogue.files.find((f) => f.media?.endsWith('night-market.mp4')) ?? catalogue.files[0];

// Every thumbnail URL differs in its frame, so that no cache answers one.
async function thumbnails(driver, base, key) {
  const urls = Array.from(
    { length: THUMBNAILS },
    (_, i) =>
      `${base}/api/v1/file/${withThumbnails[i % withThumbnails.length]}/thumbnail?api_key=${key}&frame=${1000 + i}`,
  );
  await driver.exec(
    `const box = document.createElement('div');
     box.id = 'bench-thumbs';
     box.style.cssText = 'position:fixed;left:0;top:0;width:10px;height:10px;overflow:hidden;opacity:0';
     window.__thumbs = { started: performance.now(), settled: 0, loaded: 0, last: 0 };
     for (const url of arguments[0]) {
       const img = new Image();
       const done = (ok) => { const t = window.__thumbs; t.settled += 1; t.loaded += ok ? 1 : 0; t.last = performance.now(); };
       img.onload = () => done(true);
       img.onerror = () => done(false);
       img.src = url;
       box.appendChild(img);
     }
     document.body.appendChild(box);`,
    [urls],
  );
  await waitFor(() => driver.exec('return window.__thumbs.settled === arguments[0]', [THUMBNAILS]), {
    timeout: 60_000,
    what: 'the thumbnails',
  });
  const t = await driver.exec('const t = window.__thumbs; document.getElementById("bench-thumbs").remove(); return t');
  const seconds = (t.last - t.started) / 1000;
  return { loaded: t.loaded, seconds, perSecond: t.loaded / seconds };
}

// A fresh video element each run (another start_time, so another URL): the
// first frame, then one seek to 70% of the length.
async function videoRun(driver, url) {
  await driver.exec(
    `const v = document.createElement('video');
     v.id = 'bench-video';
     v.muted = true;
     v.preload = 'auto';
     v.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:180px';
     const r = (window.__video = { started: performance.now() });
     v.addEventListener('error', () => (r.error = v.error ? v.error.code : -1));
     v.addEventListener('loadeddata', () => {
       r.first = performance.now() - r.started;
       v.play().then(() => setTimeout(() => {
         const from = performance.now();
         v.addEventListener('seeked', () => (r.seek = performance.now() - from), { once: true });
         v.currentTime = v.duration * 0.7;
       }, 300), () => (r.error = 'play'));
     }, { once: true });
     v.src = arguments[0];
     document.body.appendChild(v);`,
    [url],
  );
  const r = await waitFor(
    async () => {
      const state = await driver.exec('return window.__video');
      return state.error !== undefined || state.seek !== undefined ? state : null;
    },
    { timeout: 30_000, what: 'the video' },
  );
  await driver.exec('const v = document.getElementById("bench-video"); v.removeAttribute("src"); v.load(); v.remove()');
  return r;
}

async function inTheWindow(server, key) {
  let app;
  try {
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: server.url, KESTROVA_API_KEY: key } });
    const { driver } = app;
    console.log(`load average before: ${load()}`);
    const warm = await thumbnails(driver, server.url, key);
    const thumbs = await thumbnails(driver, server.url, key);
    console.log(
      `thumbnails, direct: ${thumbs.loaded}/${THUMBNAILS} in ${thumbs.seconds.toFixed(2)} s, ` +
        `${thumbs.perSecond.toFixed(0)}/s (first round ${warm.perSecond.toFixed(0)}/s)`,
    );
    const firsts = [];
    const seeks = [];
    for (let run = 0; run < VIDEO_RUNS; run += 1) {
      const url = `${server.url}/api/v1/file/${video.file_uuid}/video?api_key=${key}&start_time=${run}&end_time=99999`;
      const r = await videoRun(driver, url);
      if (r.error !== undefined) console.log(`video, direct: run ${run + 1} failed (media error ${r.error})`);
      else {
        firsts.push(r.first);
        seeks.push(r.seek);
      }
    }
    if (firsts.length > 0)
      console.log(
        `video, direct (${video.file_name}): first frame ${median(firsts).toFixed(0)} ms, ` +
          `seek ${median(seeks).toFixed(0)} ms (median of ${firsts.length})`,
      );
  } finally {
    await app?.stop();
    console.log(`load average after: ${load()}`);
  }
}

makeCatalogue();
const key = freshKey();
const server = new SampleServer(serverBinary, key);
try {
  await server.start();
  await inTheWindow(server, key);
  // The probe plays the same video file from each road; the http one is the
  // server's, with a key made for this run only.
  const file = join(catalogueDir, video.media);
  const url = `${server.url}/api/v1/file/${video.file_uuid}/video?api_key=${key}&start_time=0&end_time=99999`;
  console.log('the same video in a bare web view, by road:');
  const out = execFileSync(probeBinary, [file, url], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  process.stdout.write(out);
} catch (error) {
  console.log(`media benchmark did not finish: ${error.message}`);
} finally {
  await server.stop();
}
