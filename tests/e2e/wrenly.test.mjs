// Wrenly in a real browser behind the run command's lighttpd, reading a real
// Dovecot POP3 mailbox: a user logs in, sees the inbox, opens an HTML message
// whose script, tracking image and handlers must stay dead in its sandboxed
// frame, reads a plain message, downloads an attachment byte for byte and
// logs out, after which the old inbox address asks for a login again.
// With HTTPS=1 the run command serves HTTPS (a self-signed certificate,
// whose errors the browser ignores) and the same user stays on https.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync }
  from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { free_port, wait_for_port } from './loopback.mjs';

const source_dir = process.env.TEST_SOURCE_DIR;
const binary_dir = process.env.TEST_BINARY_DIR;
const artifacts = join(binary_dir, '..', 'test-artifacts');

const scheme = process.env.HTTPS === '1' ? 'https' : 'http';
const user = 'ann';
const password = 'pop-secret';
const attachment = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 37) % 256));

let runtime;
let mail_dir;
let lighttpd;
let dovecot;
let browser;
let web_port;
let base;

async function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await ended;
  }
}

function message(subject, headers, body) {
  return [
    'From: Bob <bob@example.org>',
    `To: ${user}@example.org`,
    `Subject: ${subject}`,
    'Date: Tue, 1 Dec 2026 10:00:00 +0000',
    'MIME-Version: 1.0',
    ...headers,
    '',
    body,
  ].join('\r\n');
}

function test_messages() {
  const hostile = [
    '<html><body><p>Hello from the HTML side</p>',
    "<script>window.parent.document.title='PWNED';document.cookie='pwned=1';",
    "localStorage.setItem('pwned','1');alert('script ran')</script>",
    `<img src="http://127.0.0.1:${web_port}/tracker.png" onerror="window.parent.document.title='PWNED'">`,
    '</body></html>',
  ].join('\r\n');
  const base64 = attachment.toString('base64').match(/.{1,76}/g).join('\r\n');
  const with_attachment = [
    '--part-boundary',
    'Content-Type: text/plain; charset=us-ascii',
    '',
    'The figures are attached.',
    '--part-boundary',
    'Content-Type: application/octet-stream; name="figures.bin"',
    'Content-Transfer-Encoding: base64',
    'Content-Disposition: attachment; filename="figures.bin"',
    '',
    base64,
    '--part-boundary--',
    '',
  ].join('\r\n');
  return [
    message('Plain greeting', ['Content-Type: text/plain; charset=us-ascii'], 'Just a plain line of text.\r\n'),
    message('Styled newsletter', ['Content-Type: text/html; charset=us-ascii'], hostile),
    message('Quarterly figures', ['Content-Type: multipart/mixed; boundary="part-boundary"'], with_attachment),
  ];
}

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

// Dovecot refuses to run mail processes as root: its own user owns the
// mailbox.
function owned_by_mail_user(path) {
  const uid = Number(execFileSync('id', ['-u', 'dovecot'], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', 'dovecot'], { encoding: 'utf8' }));
  chownSync(path, uid, gid);
}

async function start_dovecot() {
  mail_dir = mkdtempSync(join(tmpdir(), 'wrenly-e2e-pop3-'));
  chmodSync(mail_dir, 0o755);
  const port = await free_port();
  writeFileSync(join(mail_dir, 'dovecot.conf'), dovecot_config(mail_dir, port));
  writeFileSync(join(mail_dir, 'passwd'), `${user}:{PLAIN}${password}\n`, { mode: 0o644 });
  const home = join(mail_dir, 'home', user);
  const maildir = join(home, 'Maildir');
  for (const path of [join(mail_dir, 'home'), home, maildir]) {
    mkdirSync(path, { recursive: true });
    owned_by_mail_user(path);
  }
  for (const sub of ['new', 'cur', 'tmp']) {
    mkdirSync(join(maildir, sub));
    owned_by_mail_user(join(maildir, sub));
  }
  // Maildir names sort in delivery order, which sets the message numbers.
  test_messages().forEach((text, index) => {
    const path = join(maildir, 'cur', `${1000000001 + index}.M${index + 1}P1.test:2,`);
    writeFileSync(path, text);
    owned_by_mail_user(path);
  });
  dovecot = spawn('dovecot', ['-F', '-c', join(mail_dir, 'dovecot.conf')], { stdio: 'inherit' });
  await wait_for_port(port, 'dovecot');
  return port;
}

function access_log() {
  const path = join(runtime, 'logs', 'access.log');
  return existsSync(path) ? readFileSync(path, 'utf8') : '';
}

// The access log may reach its file a moment after the reply: a request
// made after the page has loaded marks the point up to which it is complete.
async function access_log_after(page, marker) {
  await page.request.get(`${scheme}://127.0.0.1:${web_port}/?${marker}`);
  for (let attempt = 0; attempt < 100; attempt++) {
    const text = access_log();
    if (text.includes(marker)) return text;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`access log never showed ${marker}`);
}

before(async () => {
  runtime = mkdtempSync(join(tmpdir(), 'wrenly-e2e-'));
  web_port = await free_port();
  execFileSync('bash', [join(source_dir, 'scripts', 'run.sh'), '--prepare-only'], {
    env: { ...process.env, RUNTIME_DIR: runtime, BIN_DIR: binary_dir, PORT: String(web_port) },
    stdio: 'inherit',
  });
  // The test's own additions: an access log to prove the tracking image was
  // never fetched, and the sanitizer options for the programs of an ASan
  // build (lighttpd hands CGI programs none of its own environment; their
  // stderr, with any sanitizer report, goes to its error log).
  const asan_options = process.env.ASAN_OPTIONS ?? 'detect_leaks=1';
  appendFileSync(join(runtime, 'lighttpd.conf'), `
server.modules += ("mod_accesslog", "mod_setenv")
accesslog.filename = "${runtime}/logs/access.log"
setenv.add-environment = ("ASAN_OPTIONS" => "${asan_options}")
`);
  const pop3_port = await start_dovecot();
  writeFileSync(join(runtime, 'cgi-bin', 'Wrenly.ini'), `[Config]\nPOPPort=${pop3_port}\n`);
  lighttpd = spawn('lighttpd', ['-D', '-f', join(runtime, 'lighttpd.conf')], { stdio: 'inherit' });
  await wait_for_port(web_port, 'lighttpd');
  base = `${scheme}://127.0.0.1:${web_port}/cgi-bin/wrenly`;
  browser = await launch_browser();
  mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  await stop(lighttpd);
  await stop(dovecot);
  if (runtime) rmSync(runtime, { recursive: true, force: true });
  if (mail_dir) rmSync(mail_dir, { recursive: true, force: true });
});

async function open_message(page, subject) {
  await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${subject}")`)]);
  assert.match(page.url(), /sess=/);
}

async function back_to_inbox(page) {
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Inbox")')]);
}

async function new_page() {
  return browser.newPage({ ignoreHTTPSErrors: scheme === 'https' });
}

if (scheme === 'https') {
  test('the login page and the guestbook load over https', async () => {
    const page = await new_page();
    const login = await page.goto(base);
    assert.equal(login.status(), 200);
    assert.ok(page.url().startsWith('https://'), page.url());
    await page.locator('input[name=password]').waitFor();
    const book = await page.goto(`https://127.0.0.1:${web_port}/cgi-bin/brindle`);
    assert.equal(book.status(), 200);
    assert.match(await page.textContent('body'), /confirm creation/);
    await page.close();
  });
}

test(`login, hostile HTML message, plain message, attachment, logout (${scheme})`, async () => {
  const page = await new_page();
  const dialogs = [];
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  const tracker_requests = [];
  page.on('request', (request) => {
    if (request.url().includes('tracker.png')) tracker_requests.push(request.url());
  });

  await page.goto(base);
  const form_action = await page.getAttribute('form', 'action');
  assert.ok(form_action.startsWith(`${base}?action=login`), form_action);
  await page.fill('input[name=hostname]', '127.0.0.1');
  await page.fill('input[name=userid]', user);
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
  const inbox_url = page.url();
  assert.ok(inbox_url.startsWith(`${base}?action=inbox`), inbox_url);
  assert.match(inbox_url, /sess=/);
  const inbox = await page.textContent('body');
  for (const subject of ['Plain greeting', 'Styled newsletter', 'Quarterly figures']) {
    assert.ok(inbox.includes(subject), `inbox lists "${subject}"`);
  }

  // The HTML message: shown in a frame that runs no script and loads nothing.
  await open_message(page, 'Styled newsletter');
  const title = await page.title();
  const frame_element = page.locator('iframe');
  assert.equal(await frame_element.count(), 1);
  const sandbox = await frame_element.getAttribute('sandbox');
  assert.notEqual(sandbox, null, 'the frame is sandboxed');
  const permissions = sandbox.split(/\s+/);
  assert.ok(!permissions.includes('allow-scripts'), `sandbox "${sandbox}"`);
  assert.ok(!permissions.includes('allow-same-origin'), `sandbox "${sandbox}"`);
  const frame = page.frameLocator('iframe');
  await frame.locator('text=Hello from the HTML side').waitFor();
  await page.screenshot({ path: join(artifacts, 'wrenly-html-message.png'), fullPage: true });
  assert.equal(await page.title(), title);
  assert.notEqual(title, 'PWNED');
  assert.deepEqual(dialogs, []);
  assert.equal(await page.evaluate(() => localStorage.getItem('pwned')), null);
  assert.ok(!(await page.context().cookies()).some((cookie) => cookie.name === 'pwned'));
  assert.deepEqual(tracker_requests, []);
  assert.ok(!(await access_log_after(page, 'after-html-message')).includes('tracker.png'));

  await back_to_inbox(page);
  await open_message(page, 'Plain greeting');
  assert.match(await page.textContent('body'), /Just a plain line of text\./);

  // The attachment comes back byte for byte.
  await back_to_inbox(page);
  await open_message(page, 'Quarterly figures');
  assert.match(await page.textContent('body'), /The figures are attached\./);
  const link = page.locator('a[href*="action=att"]').first();
  const href = await link.getAttribute('href');
  const download = await page.request.get(new URL(href, page.url()).href);
  assert.equal(download.status(), 200);
  assert.deepEqual(Buffer.from(await download.body()), attachment);

  // After logout the old inbox address asks for a login again.
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Logout")')]);
  await page.goto(inbox_url);
  await page.locator('input[name=password]').waitFor();
  assert.ok(!(await page.textContent('body')).includes('Styled newsletter'));
  await page.close();
  const errors = readFileSync(join(runtime, 'logs', 'lighttpd-error.log'), 'utf8');
  assert.doesNotMatch(errors, /Sanitizer|runtime error:/);
});
