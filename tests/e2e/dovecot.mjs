// A real Dovecot POP3 server on a loopback port with one passwd-file user
// whose Maildir holds the given messages, for the browser tests and the
// screenshot script. Needs root: Dovecot runs its mail processes as its own
// user, which owns the mailbox.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, chownSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { free_port, wait_for_port } from './loopback.mjs';

function dovecot_config(dir, port) {
  return `base_dir = ${dir}/run
state_dir = ${dir}/state
log_path = ${dir}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_login_user = dovenull
default_internal_user = dovecot
first_valid_uid = 1
mail_location = maildir:~/Maildir
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = ${port}
  }
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN ${dir}/passwd
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=${dir}/home/%u
}
`;
}

function owned_by_mail_user(path) {
  const uid = Number(execFileSync('id', ['-u', 'dovecot'], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', 'dovecot'], { encoding: 'utf8' }));
  chownSync(path, uid, gid);
}

// Resolves to { port, stop() } once the server listens; stop() ends it and
// removes its directory.
export async function start_dovecot(user, password, messages) {
  const dir = mkdtempSync(join(tmpdir(), 'wrenly-pop3-'));
  chmodSync(dir, 0o755);
  const port = await free_port();
  writeFileSync(join(dir, 'dovecot.conf'), dovecot_config(dir, port));
  writeFileSync(join(dir, 'passwd'), `${user}:{PLAIN}${password}\n`, { mode: 0o644 });
  const home = join(dir, 'home', user);
  const maildir = join(home, 'Maildir');
  for (const path of [join(dir, 'home'), home, maildir]) {
    mkdirSync(path, { recursive: true });
    owned_by_mail_user(path);
  }
  for (const sub of ['new', 'cur', 'tmp']) {
    mkdirSync(join(maildir, sub));
    owned_by_mail_user(join(maildir, sub));
  }
  // Maildir names sort in delivery order, which sets the message numbers.
  messages.forEach((text, index) => {
    const path = join(maildir, 'cur', `${1000000001 + index}.M${index + 1}P1.test:2,`);
    writeFileSync(path, text);
    owned_by_mail_user(path);
  });
  const server = spawn('dovecot', ['-F', '-c', join(dir, 'dovecot.conf')], { stdio: 'inherit' });
  await wait_for_port(port, 'dovecot');
  return {
    port,
    async stop() {
      await stop_child(server);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Ends a child process started by a test and waits for it: SIGTERM, and
// SIGKILL when it has not ended within two seconds.
export async function stop_child(child) {
  if (child && child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 2000);
    await ended;
    clearTimeout(timer);
  }
}
