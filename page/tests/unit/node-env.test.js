// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import semver from 'semver';
import { describe, expect, it } from 'vitest';

// scripts/node-env.sh decides in bash whether the Node on PATH can run the
// page's tools; package.json's "engines" says which Node versions can. The
// two must agree, or set-up keeps a Node that the build then fails on.
const engines = JSON.parse(readFileSync('package.json', 'utf8')).engines.node;
const script = readFileSync('../scripts/node-env.sh', 'utf8');
const versionCheck = script.match(/^kestrova_node_version_ok\(\) \{\n[\s\S]*?^\}$/m)[0];

function scriptAccepts(version) {
  const probe = `${versionCheck}\nkestrova_node_version_ok "$1" && echo yes || echo no`;
  return execFileSync('bash', ['-c', probe, 'probe', `v${version}`], { encoding: 'utf8' }).trim() === 'yes';
}

describe('node-env.sh', () => {
  it.each([
    '18.20.4',
    '20.0.0',
    '20.18.3',
    '20.19.0',
    '20.20.2',
    '21.7.3',
    '22.12.0',
    '22.13.0',
    '22.22.1',
    '23.11.0',
    '24.0.0',
    '24.24.0',
    '26.15.0',
    '30.1.2',
  ])('keeps Node %s exactly when package.json engines allows it', (version) => {
    expect(scriptAccepts(version)).toBe(semver.satisfies(version, engines));
  });

  it('fetches a Node that package.json engines allows', () => {
    const pinned = script.match(/^kestrova_node_version=(\S+)$/m)[1];
    expect(semver.satisfies(pinned, engines)).toBe(true);
  });
});
