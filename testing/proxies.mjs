// Real reverse proxies on loopback for the window tests and the benchmarks:
// Debian's nginx and Caddy, each run from a folder of its own (its
// configuration, logs, temporary files and pid), never from the machine's
// default paths, on ports the caller chose, and stopped by PID.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './net.js';
import { root } from './window.mjs';

// The path of a program on PATH or in the usual sbin folders, or null.
export function findProgram(name) {
  for (const folder of [...(process.env.PATH ?? '').split(':'), '/usr/sbin', '/sbin']) {
    const path = join(folder || '.', name);
    if (existsSync(path)) return path;
  }
  return null;
}

// The text of the README's fenced block in `language` ("nginx", "caddy"):
// the examples the tests run are the ones the README shows.
export function readmeExample(language) {
  const readme = readFileSync(join(root, 'README.md'), 'utf8');
  const found = new RegExp('```' + language + '\\n([\\s\\S]*?)```').exec(readme);
  if (!found) throw new Error(`README.md has no ${language} example`);
  return found[1];
}

const accepts = (port) =>
  new Promise((resolveAccepts) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolveAccepts(true);
    });
    socket.once('error', () => resolveAccepts(false));
  });

async function run(program, args, { dir, ports, env = {}, what }) {
  const child = spawn(program, args, { cwd: dir, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const exited = once(child, 'exit');
  try {
    await waitFor(
      async () => {
        if (child.exitCode !== null) throw new Error(`${what} exited with status ${child.exitCode}: ${output}`);
        return (await Promise.all(ports.map(accepts))).every(Boolean);
      },
      { what, timeout: 15000 },
    );
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
  return {
    dir,
    output: () => output,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        process.kill(child.pid, 'SIGTERM');
        const late = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(late);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// nginx in the foreground as one process (no workers to change user), with
// `http` holding the http block's directives (servers and all). Its folder
// holds nginx.conf, error.log and the temporary files; `files` are written
// there first ({ name: text }).
export async function startNginx({ http, ports, files = {} }) {
  const program = findProgram('nginx');
  if (!program) throw new Error('nginx is not installed');
  const dir = mkdtempSync(join(tmpdir(), 'kestrova-nginx-'));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  for (const folder of ['body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']) mkdirSync(join(dir, folder));
  const config = `daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
events { worker_connections 256; }
http {
    default_type application/octet-stream;
    access_log off;
    client_body_temp_path ${dir}/body;
    proxy_temp_path ${dir}/proxy;
    fastcgi_temp_path ${dir}/fastcgi;
    uwsgi_temp_path ${dir}/uwsgi;
    scgi_temp_path ${dir}/scgi;
${http}
}
`;
  writeFileSync(join(dir, 'nginx.conf'), config);
  return run(program, ['-p', `${dir}/`, '-c', join(dir, 'nginx.conf'), '-e', join(dir, 'error.log')], {
    dir,
    ports,
    what: 'nginx',
  });
}

// Caddy with the given Caddyfile, its admin endpoint off and its data under
// its own folder.
export async function startCaddy({ caddyfile, ports }) {
  const program = findProgram('caddy');
  if (!program) throw new Error('caddy is not installed');
  const dir = mkdtempSync(join(tmpdir(), 'kestrova-caddy-'));
  writeFileSync(join(dir, 'Caddyfile'), `{\n\tadmin off\n\tauto_https disable_redirects\n}\n\n${caddyfile}`);
  const env = { HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config') };
  return run(program, ['run', '--config', join(dir, 'Caddyfile'), '--adapter', 'caddyfile'], {
    dir,
    ports,
    env,
    what: 'caddy',
  });
}

// A bcrypt hash of `password` as Caddy's basicauth takes it.
export function caddyHash(password) {
  return execFileSync(findProgram('caddy'), ['hash-password', '--plaintext', password], { encoding: 'utf8' }).trim();
}

// An Apache MD5 hash of `password` as nginx's auth_basic_user_file takes it.
export function htpasswdHash(password) {
  return execFileSync('openssl', ['passwd', '-apr1', password], { encoding: 'utf8' }).trim();
}
