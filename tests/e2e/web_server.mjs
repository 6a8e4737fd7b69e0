// The run command's lighttpd in a runtime directory of its own: the programs
// of BIN_DIR, the shipped style sheets, and whatever the caller adds.
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { free_port, wait_for_port } from './loopback.mjs';

// Resolves to { runtime, port, server } once lighttpd listens. Options:
// port (default a free one), extra_config(runtime) (lines added to the
// configuration), before_start(runtime) (writes files into the runtime).
// A free port can be taken by another test's server before lighttpd binds
// it: lighttpd then exits at once while the port answers for someone else,
// so a start counts only once lighttpd still runs, and a lost port is
// tried again with another.
export async function start_web_server(source_dir, bin_dir, options = {}) {
  for (let attempt = 1; ; attempt++) {
    const started = await try_start(source_dir, bin_dir, options);
    if (started) return started;
    if (options.port || attempt === 3) throw new Error('lighttpd did not start');
  }
}

async function try_start(source_dir, bin_dir, options) {
  const runtime = mkdtempSync(join(tmpdir(), 'wrenly-brindle-web-'));
  const port = options.port ?? (await free_port());
  execFileSync('bash', [join(source_dir, 'scripts', 'run.sh'), '--prepare-only'], {
    env: { ...process.env, RUNTIME_DIR: runtime, BIN_DIR: bin_dir, PORT: String(port) },
    stdio: 'inherit',
  });
  if (options.extra_config) appendFileSync(join(runtime, 'lighttpd.conf'), options.extra_config(runtime));
  options.before_start?.(runtime);
  const server = spawn('lighttpd', ['-D', '-f', join(runtime, 'lighttpd.conf')], { stdio: 'inherit' });
  const exited = new Promise((resolve) => server.once('exit', () => resolve(true)));
  await wait_for_port(port, 'lighttpd');
  // A failed bind ends lighttpd within moments of its start.
  const ended = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve(false), 300))]);
  return ended ? null : { runtime, port, server };
}
