// Renders the navigation icons and the packaging icons from the SVG sources
// beside this script. Needs rsvg-convert (Debian package librsvg2-bin).
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng } from '../png.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const navDir = join(root, 'page/public/icons');
const hostDir = join(root, 'host/icons');

function renderSvg(name, size) {
  return execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-f', 'png', join(here, name)]);
}

// A square RGBA PNG of one opaque colour, written byte for byte so that no
// anti-aliasing can touch a pixel.
function solidPng(size, [r, g, b]) {
  const row = Buffer.alloc(size * 4);
  for (let x = 0; x < size; x += 1) row.set([r, g, b, 255], x * 4);
  return encodePng(
    size,
    size,
    4,
    Array.from({ length: size }, () => row),
  );
}

// ICO whose entries each embed a PNG.
function buildIco(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = 6 + 16 * images.length;
  const entries = images.map(({ size, png }) => {
    const entry = Buffer.alloc(16);
    entry.writeUInt8(size >= 256 ? 0 : size, 0);
    entry.writeUInt8(size >= 256 ? 0 : size, 1);
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(png.length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += png.length;
    return entry;
  });
  return Buffer.concat([header, ...entries, ...images.map((image) => image.png)]);
}

// ICNS made of PNG chunks only.
function buildIcns(chunks) {
  const parts = chunks.map(({ type, png }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

mkdirSync(navDir, { recursive: true });
mkdirSync(hostDir, { recursive: true });

for (const name of ['Search', 'Library', 'People']) {
  writeFileSync(join(navDir, `${name}.png`), renderSvg(`${name}.svg`, 512));
}

const tile = (size) => renderSvg('app-tile.svg', size);
writeFileSync(join(hostDir, '32x32.png'), solidPng(32, [0x4f, 0x46, 0xe5]));
writeFileSync(join(hostDir, '128x128.png'), tile(128));
writeFileSync(join(hostDir, '128x128@2x.png'), tile(256));
writeFileSync(join(hostDir, 'icon.ico'), buildIco([16, 32, 48, 256].map((size) => ({ size, png: tile(size) }))));
writeFileSync(
  join(hostDir, 'icon.icns'),
  buildIcns([
    { type: 'icp4', png: tile(16) },
    { type: 'icp5', png: tile(32) },
    { type: 'ic07', png: tile(128) },
    { type: 'ic08', png: tile(256) },
    { type: 'ic09', png: tile(512) },
    { type: 'ic10', png: tile(1024) },
  ]),
);

console.log('icons written:', readFileSync(join(hostDir, '32x32.png')).length > 0 ? 'ok' : 'empty');
