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
export async function start_web_server(source_dir, bin_dir, options = {}) {
  const runtime = mkdtempSync(join(tmpdir(), 'wrenly-brindle-web-'));
  const port = options.port ?? (await free_port());
  execFileSync('bash', [join(source_dir, 'scripts', 'run.sh'), '--prepare-only'], {
    env: { ...process.env, RUNTIME_DIR: runtime, BIN_DIR: bin_dir, PORT: String(port) },
    stdio: 'inherit',
  });
  if (options.extra_config) appendFileSync(join(runtime, 'lighttpd.conf'), options.extra_config(runtime));
  options.before_start?.(runtime);
  const server = spawn('lighttpd', ['-D', '-f', join(runtime, 'lighttpd.conf')], { stdio: 'inherit' });
  await wait_for_port(port, 'lighttpd');
  return { runtime, port, server };
}
