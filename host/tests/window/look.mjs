// Pictures of fixed page states in the real window, and a pixel comparison of
// two sets of them: how to show that a change to the page left its look alone.
// Run `shoot` under a display (xvfb-run) once before and once after a change,
// then `compare` the two folders.
//
// usage: node look.mjs shoot <kestrova-studio> <folder>
//        node look.mjs compare <folder-before> <folder-after>
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { origin, settledScript, startApp, waitFor } from '../../../testing/window.mjs';
import { startCatalogueServer } from '../../../testing/catalogue-server.mjs';
import { encodePng } from '../../../scripts/png.js';

// Scrolls whatever scrolls the page: the main area when it has its own
// scrollbar, the window otherwise.
const SCROLL = `const y = arguments[0];
  const main = document.querySelector('.kv-main');
  const own = main && getComputedStyle(main).overflowY !== 'visible' && main.scrollHeight > main.clientHeight;
  if (own) main.scrollTop = y === 'end' ? main.scrollHeight : y;
  else window.scrollTo(0, y === 'end' ? document.documentElement.scrollHeight : y);`;

const SETTLED = settledScript(300);

async function shoot(app, folder) {
  mkdirSync(folder, { recursive: true });
  const server = await startCatalogueServer();
  const { driver, stop } = await startApp(app, {
    env: { KESTROVA_SERVER_URL: server.base, KESTROVA_API_KEY: server.key },
  });
  try {
    const exec = (script, args) => driver.exec(script, args);
    const shot = async (name) => {
      await driver.execAsync(SETTLED);
      writeFileSync(join(folder, `${name}.png`), await driver.screenshot());
    };
    const scroll = async (y) => {
      await exec(SCROLL, [y]);
      // Pictures that come into view load now.
      await new Promise((r) => setTimeout(r, 400));
    };
    const open = async (path, selector, count) => {
      await driver.go(origin + path);
      await waitFor(
        () => exec('return document.querySelectorAll(arguments[0]).length >= arguments[1]', [selector, count]),
        {
          what: path,
        },
      );
    };

    await open('/search', '.search-view', 1);
    await shot('search');

    await open('/library', '.mp-file-card', 1);
    await shot('library-top');
    await scroll(1500);
    await shot('library-scrolled');
    await scroll('end');
    await shot('library-end');
    await scroll(0);
    const cards = await driver.findAll('.mp-file-card');
    await driver.click(cards[0]);
    await driver.click(cards[3]);
    await driver.click(await driver.find('.mp-filter-btn'));
    await shot('library-selected-filters');
    await scroll(600);
    await shot('library-filters-scrolled');
    await scroll(0);
    const search = await driver.find('.mp-search');
    await driver.click(search);
    await driver.sendKeys(search, 'garden');
    await shot('library-typed');

    await open('/people', '.person-card', 1);
    await shot('people-top');
    await scroll(2000);
    await shot('people-scrolled');
    await driver.click((await driver.findAll('.person-card'))[7]);
    await waitFor(() => exec('return !!document.querySelector(".detail-box")'), { what: 'the detail overlay' });
    await shot('people-detail');
  } finally {
    await stop();
    server.close();
  }
}

function decodePng(bytes) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('ascii', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit, non-interlaced pictures');
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`colour type ${body[9]} is not read here`);
    }
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const predictor = [
        0,
        a,
        b,
        (a + b) >> 1,
        (() => {
          const p = a + b - c;
          const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
          return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        })(),
      ][filter];
      out[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  return { width, height, channels, pixels: out };
}

function compare(before, after) {
  let different = 0;
  for (const name of readdirSync(before).filter((n) => n.endsWith('.png') && !n.startsWith('diff-'))) {
    const a = decodePng(readFileSync(join(before, name)));
    let b;
    try {
      b = decodePng(readFileSync(join(after, name)));
    } catch {
      console.log(`${name}: missing after`);
      different += 1;
      continue;
    }
    if (a.width !== b.width || a.height !== b.height) {
      console.log(`${name}: ${a.width}x${a.height} before, ${b.width}x${b.height} after`);
      different += 1;
      continue;
    }
    // A picture of the differences beside the two: changed pixels red on a
    // faded copy of the first.
    let count = 0;
    let largest = 0;
    let box = null;
    const marked = Array.from({ length: a.height }, () => Buffer.alloc(a.width * 3));
    for (let y = 0; y < a.height; y += 1) {
      for (let x = 0; x < a.width; x += 1) {
        let delta = 0;
        for (let k = 0; k < 3; k += 1)
          delta = Math.max(
            delta,
            Math.abs(a.pixels[(y * a.width + x) * a.channels + k] - b.pixels[(y * b.width + x) * b.channels + k]),
          );
        const grey = 160 + (a.pixels[(y * a.width + x) * a.channels] >> 2);
        marked[y].set(delta ? [255, 0, 0] : [grey, grey, grey], x * 3);
        if (!delta) continue;
        count += 1;
        largest = Math.max(largest, delta);
        box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
      }
    }
    if (count) {
      different += 1;
      writeFileSync(join(after, `diff-${name}`), encodePng(a.width, a.height, 3, marked));
    }
    console.log(
      `${name}: ${count ? `${count} pixels differ (by up to ${largest}), within x ${box[0]}-${box[2]}, y ${box[1]}-${box[3]}` : 'identical'}`,
    );
  }
  return different;
}

const [mode, first, second] = process.argv.slice(2);
if (mode === 'shoot') await shoot(resolve(first), resolve(second));
else if (mode === 'compare') process.exitCode = compare(resolve(first), resolve(second)) ? 1 : 0;
else {
  console.error('usage: node look.mjs shoot <kestrova-studio> <folder> | compare <before> <after>');
  process.exitCode = 2;
}
