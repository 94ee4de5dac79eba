// Seeking over a slow link in the real window: a video behind nginx, whose
// limit_rate holds each connection to 1 MB/s (a 50 MB file) or 500 KB/s (a
// 4 MB one), played by a video element of the app's page with an MP4
// <source> and a seek once the metadata is in, to 80 % of its length: as
// the player plays one (preload=metadata, play() with the seek) and in the
// other ways WebKit could be asked to. For each it prints the time to the
// metadata, to the seek's end and to playback from the new position, and the
// byte ranges the player asked for, as nginx logged them, with when they
// came (from the seek). Prints figures and the load average; never fails on
// a figure. The media are made once with ffmpeg into build/bench-media/.
//
// usage: node seek.mjs <kestrova-studio> [sample-server]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { findProgram, startNginx } from '../../testing/proxies.mjs';
import {
  SampleServer,
  defaultApp,
  freePort,
  freshKey,
  root,
  sampleServerNextTo,
  startApp,
  waitFor,
} from '../../testing/window.mjs';

const appBinary = resolve(process.argv[2] ?? defaultApp);
const serverBinary = resolve(process.argv[3] ?? sampleServerNextTo(appBinary));
const media = join(root, 'build/bench-media');
const load = () =>
  loadavg()
    .map((l) => l.toFixed(2))
    .join(' ');

// Noise does not compress, so the files weigh what their bit rate says; a
// key frame every 2 s, the index (moov) first as the sample catalogue has it.
const FILES = [
  { name: 'large.mp4', seconds: 60, size: '1280x720', rate: '6500k', link: '1m', label: '50 MB at 1 MB/s' },
  { name: 'small.mp4', seconds: 30, size: '640x360', rate: '1050k', link: '500k', label: '4 MB at 500 KB/s' },
];

function makeMedia() {
  mkdirSync(media, { recursive: true });
  for (const file of FILES) {
    const path = join(media, file.name);
    if (existsSync(path)) continue;
    execFileSync('ffmpeg', [
      ...['-hide_banner', '-loglevel', 'error', '-nostdin', '-y'],
      ...['-f', 'lavfi', '-i', `testsrc2=s=${file.size}:r=25:d=${file.seconds},noise=alls=30:allf=t`],
      ...['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '50'],
      ...['-b:v', file.rate, '-minrate', file.rate, '-maxrate', file.rate, '-bufsize', file.rate],
      ...['-movflags', '+faststart', '-an', path],
    ]);
  }
}

// One run: a fresh element, the seek to 80 % once the metadata is in, and
// playback from there (the clock 0.3 s past the target while playing).
// Autoplay (the player's way until it changed) makes WebKitGTK buffer the whole file on disk
// (its "download buffering") and hold playback until it judges the rest
// will come in time; with preload=metadata and no autoplay it streams.
async function run(driver, url, mode) {
  await driver.exec(
    `const v = document.createElement('video');
     const mode = arguments[1];
     v.id = 'bench-seek';
     v.muted = true;
     v.autoplay = mode === 'autoplay';
     if (mode !== 'autoplay') v.preload = 'metadata';
     v.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:180px;z-index:9999';
     const r = (window.__seek = { started: performance.now(), wall: Date.now() });
     const at = () => performance.now() - r.started;
     v.addEventListener('error', () => (r.error = v.error ? v.error.code : -1));
     v.addEventListener('loadedmetadata', () => {
       r.metadata = at();
       r.duration = v.duration;
       r.target = v.duration * 0.8;
       r.seekWall = Date.now();
       r.seekAt = at();
       v.currentTime = r.target;
       // The player's own order: the seek, then play() at once.
       if (mode === 'metadata-play-at-once') v.play().catch(() => (r.error = 'play'));
     }, { once: true });
     v.addEventListener('seeked', () => {
       if (r.seeked !== undefined) return;
       r.seeked = at();
       if (mode === 'metadata') v.play().catch(() => (r.error = 'play'));
     });
     v.addEventListener('timeupdate', () => {
       if (r.played === undefined && r.target !== undefined && !v.paused && v.currentTime >= r.target + 0.3)
         r.played = at();
     });
     const source = document.createElement('source');
     source.src = arguments[0];
     source.type = 'video/mp4';
     v.appendChild(source);
     document.body.appendChild(v);`,
    [url, mode],
  );
  let result;
  try {
    result = await waitFor(
      async () => {
        const state = await driver.exec('return window.__seek');
        return state.error !== undefined || state.played !== undefined ? state : null;
      },
      { timeout: 90_000, interval: 50, what: 'playback from the new position' },
    );
  } catch {
    result = { ...(await driver.exec('return window.__seek')), timedOut: true };
  }
  await driver.exec('const v = document.getElementById("bench-seek"); v.pause(); v.remove(); v.src = ""; v.load()');
  return result;
}

// What nginx logged for `name` of the requests begun from `since` (ms of the epoch): each request's
// range, status, bytes, time it started relative to the seek, and duration.
function requests(logPath, name, since, seekWall) {
  if (!existsSync(logPath)) return [];
  return readFileSync(logPath, 'utf8')
    .trim()
    .split('\n')
    .map((line) => line.split('\t'))
    .filter(
      ([msec, uri, , , , seconds]) => uri?.endsWith(`/${name}`) && (Number(msec) - Number(seconds)) * 1000 >= since,
    )
    .map(([msec, , range, status, bytes, seconds]) => {
      const began = Number(msec) * 1000 - Number(seconds) * 1000;
      return `${range === '-' ? 'whole' : range} ${status} ${(Number(bytes) / 1e6).toFixed(2)} MB from ${(
        (began - seekWall) /
        1000
      ).toFixed(2)} s for ${Number(seconds).toFixed(2)} s`;
    });
}

const ms = (value) => (value === undefined ? '—' : `${(value / 1000).toFixed(2)} s`);

if (!findProgram('nginx')) {
  console.log('seek benchmark skipped: nginx is not installed (apt-get install nginx-light)');
  process.exit(0);
}
makeMedia();
const key = freshKey();
const server = new SampleServer(serverBinary, key);
let nginx;
let app;
try {
  await server.start();
  const port = await freePort();
  const logPath = () => join(nginx.dir, 'seek.log');
  const locations = FILES.map(
    (file) => `        location = /media/${file.name} {
            alias ${join(media, file.name)};
            limit_rate ${file.link};
        }`,
  ).join('\n');
  nginx = await startNginx({
    http: `    log_format seek '$msec\\t$uri\\t$http_range\\t$status\\t$body_bytes_sent\\t$request_time';
    server {
        listen 127.0.0.1:${port};
        access_log seek.log seek;
        types { video/mp4 mp4; }
${locations}
        location / {
            proxy_pass ${server.url};
        }
    }`,
    ports: [port],
  });
  const base = `http://127.0.0.1:${port}`;
  // The app as it is, then with WebKit's on-disk media buffering turned off
  // (WebKit reads the variable in the web process, which inherits the app's
  // environment).
  for (const [what, extra] of [
    ['as the app runs', {}],
    ['WPE_SHELL_DISABLE_MEDIA_DISK_CACHE=1', { WPE_SHELL_DISABLE_MEDIA_DISK_CACHE: '1' }],
  ]) {
    app = await startApp(appBinary, { env: { KESTROVA_SERVER_URL: base, KESTROVA_API_KEY: key, ...extra } });
    console.log(`${what}; load average before: ${load()}`);
    for (const file of FILES) {
      const bytes = statSync(join(media, file.name)).size;
      console.log(`  ${file.label} (${(bytes / 1e6).toFixed(1)} MB, ${file.seconds} s), seek to 80 %:`);
      for (const mode of ['autoplay', 'metadata-play-at-once', 'metadata']) {
        // Another query each run, so that nothing cached answers it.
        const url = `${base}/media/${file.name}?run=${Date.now()}`;
        const since = Date.now();
        const r = await run(app.driver, url, mode);
        const label = {
          autoplay: 'autoplay, as the player had it',
          'metadata-play-at-once': 'preload=metadata, no autoplay, play() with the seek, as the player has it',
          metadata: 'preload=metadata, no autoplay, play() once seeked',
        }[mode];
        if (r.error !== undefined) {
          console.log(`    ${label}: media error ${r.error}`);
          continue;
        }
        const playback = r.played === undefined ? undefined : r.played - r.seekAt;
        const seekDone = r.seeked === undefined ? undefined : r.seeked - r.seekAt;
        console.log(
          `    ${label}: metadata ${ms(r.metadata)}, seek done ${ms(seekDone)}, ` +
            `playing from 80 % ${ms(playback)} after the seek${r.timedOut ? ' (not within 90 s)' : ''}`,
        );
        for (const line of requests(logPath(), file.name, since, r.seekWall ?? since)) console.log(`      ${line}`);
      }
    }
    await app.stop();
    app = undefined;
  }
} catch (error) {
  console.log(`seek benchmark did not finish: ${error.message}`);
} finally {
  await app?.stop().catch(() => {});
  await nginx?.stop().catch(() => {});
  await server.stop().catch(() => {});
  console.log(`load average after: ${load()}`);
}
// So that the figures can be set side by side after a WebKitGTK upgrade.
writeFileSync(join(media, 'last-run.txt'), `${new Date().toISOString()}\n`);
