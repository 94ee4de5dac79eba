// @vitest-environment node
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// Tests run from page/; the documents live in the repository's root.
const ROOT = resolve('..');

// Every file a Markdown document points at: images and links with a path of
// this repository (no scheme, no anchor alone), as written, with the folder
// they are relative to.
function namedFiles(document) {
  const text = readFileSync(join(ROOT, document), 'utf8').replace(/```[\s\S]*?```/g, '');
  return [...text.matchAll(/!?\[[^\]]*\]\(([^)\s]+)\)/g)]
    .map(([, target]) => target.split('#')[0])
    .filter((target) => target && !/^[a-z][a-z0-9+.-]*:/i.test(target))
    .map((target) => ({ target, path: resolve(ROOT, dirname(document), target) }));
}

describe.each(['README.md', 'CONTRIBUTING.md', 'docs/architecture.md'])('%s', (document) => {
  it('names only files that exist', () => {
    const named = namedFiles(document);
    expect(named.filter(({ path }) => !existsSync(path)).map(({ target }) => target)).toEqual([]);
  });
});

describe('the README', () => {
  it('shows pictures of the app near its top', () => {
    const top = readFileSync(join(ROOT, 'README.md'), 'utf8').split('\n## ')[0];
    const pictures = [...top.matchAll(/!\[[^\]]+\]\((docs\/screenshots\/[\w-]+\.png)\)/g)].map(([, path]) => path);
    expect(pictures.length).toBeGreaterThanOrEqual(2);
    for (const path of pictures) expect(existsSync(join(ROOT, path)), path).toBe(true);
  });
});
