// A loopback analysis server for the real-window tests, page figures and
// pictures: files and people from the browser tests' fixtures (500 and 1000
// unless `size` says; with a size, that many of each, whatever page size the
// client asks for, as a server that answers more than it was asked), or the
// `files` given; with `paged`, the files answer holds no more than the page
// size asked for, as the real server's does. One small picture for every
// thumbnail (or a 404 for each, when thumbnails should fail). `pageSizes`
// lists the page sizes the files were asked with, `thumbsAsked` the file of
// each thumbnail asked for. With `holdThumbs`, thumbnails are answered only
// from `releaseThumbs()` on.
import { createServer } from 'node:http';
import { once } from 'node:events';
import { makeFiles, makePeople } from './fixtures.js';
import { encodePng } from '../scripts/png.js';

export const key = 'bench_0123456789abcdef0123456789abcdef_1700000000_deadbeef';

const thumbnail = encodePng(
  160,
  120,
  3,
  Array.from({ length: 120 }, (_, y) => Buffer.from(Array.from({ length: 160 * 3 }, (_, i) => (i * 3 + y * 2) & 255))),
);

export async function startCatalogueServer({
  failThumbs = false,
  size = null,
  files = null,
  paged = false,
  people = null,
  holdThumbs = false,
} = {}) {
  const allFiles = files ?? makeFiles(size ?? 500);
  const filesBody = JSON.stringify({ files: allFiles });
  const pageSizes = [];
  const filesAnswer = (url) => {
    const pageSize = Number(url.searchParams.get('page_size'));
    pageSizes.push(pageSize);
    if (!paged || pageSize >= allFiles.length) return filesBody;
    return JSON.stringify({ files: allFiles.slice(0, pageSize) });
  };
  const peopleBody = JSON.stringify({ identities: makePeople(people ?? size ?? 1000) });
  const counts = { thumbnails: 0 };
  const thumbsAsked = [];
  let held = holdThumbs ? [] : null;
  const answerThumb = (response) => {
    // Never cached, so every opening of the Library asks again as the first did.
    response.setHeader('cache-control', 'no-store');
    if (failThumbs) return response.writeHead(404).end();
    return response.setHeader('content-type', 'image/png').end(thumbnail);
  };
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://catalogue');
    const path = url.pathname;
    if (path.endsWith('/thumbnail')) {
      counts.thumbnails += 1;
      thumbsAsked.push(decodeURIComponent(path.split('/').at(-2)));
      if (held) return held.push(response);
      return answerThumb(response);
    }
    response.setHeader('content-type', 'application/json');
    if (path === '/api/v1/files/scan') return response.end(filesAnswer(url));
    if (path === '/api/v1/identities') return response.end(peopleBody);
    response.end('{"faces":[],"traces":[],"results":[]}');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    key,
    counts,
    pageSizes,
    thumbsAsked,
    releaseThumbs() {
      const waiting = held ?? [];
      held = null;
      waiting.forEach(answerThumb);
    },
    close() {
      server.close();
      server.closeAllConnections();
    },
  };
}
