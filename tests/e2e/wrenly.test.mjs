// Wrenly in a real browser behind the run command's lighttpd, reading a real
// Dovecot POP3 mailbox: a user logs in, sees the inbox, opens an HTML message
// whose script, tracking image and handlers must stay dead in its sandboxed
// frame, reads a plain message, downloads an attachment byte for byte and
// logs out, after which the old inbox address asks for a login again. Every
// page passes axe-core and fits a phone, and a message typed while the
// session expires is shown again.
// With HTTPS=1 the run command serves HTTPS (a self-signed certificate,
// whose errors the browser ignores) and the same user stays on https.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { start_dovecot, stop_child } from './dovecot.mjs';
import { check_page, kPhoneWidth } from './page_checks.mjs';
import { free_port } from './loopback.mjs';
import { start_web_server } from './web_server.mjs';

const source_dir = process.env.TEST_SOURCE_DIR;
const binary_dir = process.env.TEST_BINARY_DIR;
const artifacts = join(binary_dir, '..', 'test-artifacts');

const scheme = process.env.HTTPS === '1' ? 'https' : 'http';
const user = 'ann';
const password = 'pop-secret';
const attachment = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 37) % 256));
// A word that a careless layout would not wrap.
const long_word = 'x'.repeat(300);
// A 1 x 1 GIF, which the frame's policy lets through as a data: address.
const kPixel = 'R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';

let runtime;
let lighttpd;
let dovecot;
let browser;
let web_port;
let base;
// The tests run at the same time, and a logout or a short SessionTimeout
// would end the sessions of the others: the logout test has the site
// above, the page checks and the session-expiry test a site each.
let checks_site;
let expiry_site;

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
    // A newsletter laid out for a desktop: a table and an image of fixed widths.
    message('Fixed-width letter', ['Content-Type: text/html; charset=us-ascii'],
      '<html><body><table width="640"><tr><td>Our news of the month, set in a column that a phone ' +
      `must narrow.</td></tr></table><img width="600" height="40" alt="banner" src="data:image/gif;base64,${kPixel}">` +
      '</body></html>\r\n'),
    message(`Wide ${long_word}`, ['Content-Type: text/plain; charset=us-ascii'],
      `See http://example.org/${'a'.repeat(200)} and ${long_word}\r\n`),
  ];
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

function write_settings(dir, lines = '') {
  writeFileSync(join(dir, 'cgi-bin', 'Wrenly.ini'), `[Config]\nPOPPort=${dovecot.port}\n${lines}`);
}

// The run command's lighttpd serving Wrenly with Wrenly.ini naming the
// test's Dovecot; resolves to { runtime, server, port, base }.
async function start_site(port, settings = '') {
  // The test's own additions: an access log to prove the tracking image was
  // never fetched, and the sanitizer options for the programs of an ASan
  // build (lighttpd hands CGI programs none of its own environment; their
  // stderr, with any sanitizer report, goes to its error log).
  const asan_options = process.env.ASAN_OPTIONS ?? 'detect_leaks=1';
  const site = await start_web_server(source_dir, binary_dir, {
    port,
    extra_config: (dir) => `
server.modules += ("mod_accesslog", "mod_setenv")
accesslog.filename = "${dir}/logs/access.log"
setenv.add-environment = ("ASAN_OPTIONS" => "${asan_options}")
`,
    before_start: (dir) => write_settings(dir, settings),
  });
  return { ...site, base: `${scheme}://127.0.0.1:${site.port}/cgi-bin/wrenly` };
}

before(async () => {
  // The tracking image of a test message points at the web server.
  web_port = await free_port();
  dovecot = await start_dovecot(user, password, test_messages());
  let site;
  [site, checks_site, expiry_site] = await Promise.all([
    start_site(web_port),
    start_site(),
    start_site(undefined, 'SessionTimeout=10\n'),
  ]);
  ({ runtime, server: lighttpd, base } = site);
  browser = await launch_browser();
  mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  await Promise.all([lighttpd, checks_site?.server, expiry_site?.server].map(stop_child));
  await dovecot?.stop();
  for (const dir of [runtime, checks_site?.runtime, expiry_site?.runtime]) {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

async function open_message(page, subject) {
  await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${subject}")`)]);
  assert.match(page.url(), /sess=/);
}

async function back_to_inbox(page) {
  await Promise.all([page.waitForNavigation(), page.click('a:text-is("Inbox")')]);
}

async function new_context(options = {}) {
  return browser.newContext({ ...options, ignoreHTTPSErrors: scheme === 'https' });
}

async function new_page() {
  return browser.newPage({ ignoreHTTPSErrors: scheme === 'https' });
}

async function log_in(page, site_base) {
  await page.goto(site_base);
  await page.fill('input[name=hostname]', '127.0.0.1');
  await page.fill('input[name=userid]', user);
  await page.fill('input[name=password]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
  assert.match(page.url(), /action=inbox/);
}

// The HTML mail frame takes the phone's width, less the page's margins,
// not a fixed width of its own.
async function assert_frame_fits(page) {
  await page.setViewportSize({ width: kPhoneWidth, height: 900 });
  const box = await page.locator('iframe').boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= kPhoneWidth, `frame at ${box.x}+${box.width}`);
  assert.ok(box.width >= kPhoneWidth - 60, `frame ${box.width} px wide in ${kPhoneWidth} px`);
  const frame = page.frames().find((f) => f !== page.mainFrame());
  const { scroll, width } = await frame.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, width: document.documentElement.clientWidth }));
  assert.ok(scroll <= width, `the letter is ${scroll} px wide in a ${width} px frame`);
}

describe('Wrenly in a browser', { concurrency: true }, () => {
  if (scheme === 'https') {
    test('the login page and the guestbook load over https', async () => {
      const page = await new_page();
      const login = await page.goto(checks_site.base);
      assert.equal(login.status(), 200);
      assert.ok(page.url().startsWith('https://'), page.url());
      await page.locator('input[name=password]').waitFor();
      const book = await page.goto(`https://127.0.0.1:${checks_site.port}/cgi-bin/brindle`);
      assert.equal(book.status(), 200);
      assert.match(await page.textContent('body'), /confirm creation/);
      await page.close();
    });
  }

  test(`login, hostile HTML message, plain message, attachment, logout (${scheme})`, async () => {
    const page = await new_page();
    const dialogs = [];
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
    // The browser reports a framed image now and then even when its policy
    // stops it before it leaves; only one that was not stopped so is a leak.
    const tracker_requests = [];
    page.on('request', (request) => {
      if (request.url().includes('tracker.png')) tracker_requests.push(request);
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
    const leaked = [];
    for (const request of tracker_requests) {
      const response = await request.response();
      if (response !== null || request.failure()?.errorText !== 'csp') leaked.push(request.url());
    }
    assert.deepEqual(leaked, []);
    assert.ok(!(await access_log_after(page, 'after-html-message')).includes('tracker.png'));

    // Its reply quotes the text a reader saw, none of its markup, below an
    // empty line for the answer.
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Reply")')]);
    assert.equal(await page.inputValue('input[name=emsu]'), 'Re: Styled newsletter');
    assert.equal(await page.inputValue('textarea[name=text]'),
      '\nOn Tue, 1 Dec 2026 10:00:00 +0000, Bob <bob@example.org> wrote:\n> Hello from the HTML side\n');
    assert.deepEqual(dialogs, []);
    assert.notEqual(await page.title(), 'PWNED');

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

  // Both layouts: the style-sheet classes, and the fixed colours that pages
  // for plain browsers carry (with the style sheet still linked).
  for (const layout of [{ name: 'styled' }, { name: 'plain-browser', userAgent: 'Lynx/2.9.0' }]) {
    test(`every page passes axe-core and fits a phone (${layout.name})`, async () => {
      const context = await new_context(layout.userAgent ? { userAgent: layout.userAgent } : {});
      const page = await context.newPage();
      await page.goto(checks_site.base);
      await check_page(page, 'login page');
      await log_in(page, checks_site.base);
      const inbox = page.url();
      await check_page(page, 'inbox', { refreshes: true });
      for (const subject of ['Plain greeting', 'Styled newsletter', 'Quarterly figures', 'Fixed-width letter',
        `Wide ${long_word}`]) {
        await page.goto(inbox);
        await open_message(page, subject);
        await check_page(page, `message "${subject.slice(0, 20)}"`, { refreshes: true });
        if (subject === 'Fixed-width letter') await assert_frame_fits(page);
      }
      const message = page.url();
      for (const [link, name] of [['Source', 'message source'], ['Headers', 'message headers'],
        ['Delete', 'delete confirmation'], ['Reply', 'reply page'], ['Reply all', 'reply-all page'],
        ['Forward', 'forward page']]) {
        await page.goto(message);
        await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${link}")`)]);
        await check_page(page, name, { refreshes: name.startsWith('message') });
      }
      const token = new URL(inbox).searchParams.get('sess');
      await page.goto(`${checks_site.base}?action=send&sess=${token}`);
      await check_page(page, 'compose page');
      await page.goto(`${checks_site.base}?action=setup&sess=${token}`);
      await check_page(page, 'setup page');
      const setup = page.url();
      for (const editor of ['Edit IP Block File', 'Edit Address Filter', 'Edit Spam Filter']) {
        await page.goto(setup);
        await Promise.all([page.waitForNavigation(), page.click(`a:text-is("${editor}")`)]);
        await check_page(page, editor);
      }
      await page.goto(`${checks_site.base}?action=inbox&sess=0`);
      await check_page(page, 'invalid session');
      await context.close();
    });
  }

  test('the compose form wraps a long line and lists the chosen files, each removable', async () => {
    const context = await new_context();
    try {
      const page = await context.newPage();
      await log_in(page, checks_site.base);
      const token = new URL(page.url()).searchParams.get('sess');
      await page.goto(`${checks_site.base}?action=send&sess=${token}`);
      await page.setViewportSize({ width: kPhoneWidth, height: 900 });
      const line = `${'A long line of a letter, typed without a line break. '.repeat(8)}${long_word}`;
      await page.fill('textarea[name=text]', line);
      const area = await page.$eval('textarea[name=text]', (a) => ({ scroll: a.scrollWidth, width: a.clientWidth }));
      assert.ok(area.scroll <= area.width, `the text area scrolls: ${area.scroll} px in ${area.width} px`);

      await page.setInputFiles('input[name=emat]', [
        { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('n'.repeat(2048)) },
        { name: 'photo.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('p'.repeat(300)) },
      ]);
      const items = page.locator('ul.chosen-files li');
      assert.deepEqual(await items.allTextContents(), ['notes.txt (2.0 KB) Remove', 'photo.jpg (300 bytes) Remove']);
      await page.click('button[aria-label="Remove notes.txt"]');
      assert.deepEqual(await items.allTextContents(), ['photo.jpg (300 bytes) Remove']);
      await check_page(page, 'compose page with a chosen file');

      // What the browser sends: the line as it was typed, and only the file
      // left in the list. The post is held here, so nothing is mailed.
      let posted;
      await page.route(/action=sendmail/, (route) => {
        posted = route.request().postDataBuffer();
        route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><title>held</title>' });
      });
      await page.fill('input[name=emto]', 'cy@example.org');
      await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
      const body = posted.toString('latin1');
      assert.ok(body.includes(`name="text"\r\n\r\n${line}\r\n--`), body.slice(0, 2000));
      assert.match(body, /filename="photo\.jpg"\r\nContent-Type: image\/jpeg\r\n\r\np{300}\r\n/);
      assert.doesNotMatch(body, /notes\.txt/);
    } finally {
      await context.close();
    }
  });

  test('a message typed while the session expires is shown again', async () => {
    const context = await new_context();
    try {
      const page = await context.newPage();
      await log_in(page, expiry_site.base);
      const logged_in = Date.now();
      const token = new URL(page.url()).searchParams.get('sess');
      await page.goto(`${expiry_site.base}?action=send&sess=${token}`);
      const typed = { emto: 'cy@example.org', emcc: 'dee@example.org', emsu: 'Plans <for> Friday' };
      for (const [name, value] of Object.entries(typed)) await page.fill(`input[name=${name}]`, value);
      const text = 'Dear Cy,\nsee you at <8> & bring the "maps".\n';
      await page.fill('textarea[name=text]', text);
      // The token's age counts whole seconds from the login.
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, logged_in + 12000 - Date.now())));
      await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
      assert.match(await page.textContent('body'), /Your session has expired or is no longer valid/);
      assert.equal(await page.inputValue('input[aria-label="To:"]'), typed.emto);
      assert.equal(await page.inputValue('input[aria-label="CC:"]'), typed.emcc);
      assert.equal(await page.inputValue('input[aria-label="Subject:"]'), typed.emsu);
      assert.equal(await page.inputValue('textarea[aria-label="Message:"]'), text);
      assert.equal(await page.locator('textarea[readonly]').count(), 1);
      await check_page(page, 'expired send');
    } finally {
      await context.close();
    }
  });
});
