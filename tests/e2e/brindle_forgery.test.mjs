// Brindle's administration against forged requests, in a real browser: the
// administrator's Chromium (whose address alone gives the rights) opens a
// hostile page on another loopback site whose forms and images aim at every
// administration action, and views a book whose entry holds an image aimed
// at the lock action. Nothing changes and every attempt is logged once as
// "Forgery-Denied"; the administrator's own clicks still work.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch_browser, wait_like_a_person } from './browser.mjs';
import { stop_child } from './dovecot.mjs';
import { free_port, wait_for_port } from './loopback.mjs';

const source_dir = process.env.TEST_SOURCE_DIR;
const binary_dir = process.env.TEST_BINARY_DIR;

let runtime;
let cgi_bin;
let lighttpd;
let hostile;
let hostile_page = '';
let hostile_base;
let browser;
let base;

before(async () => {
  runtime = mkdtempSync(join(tmpdir(), 'brindle-forgery-'));
  cgi_bin = join(runtime, 'cgi-bin');
  const port = await free_port();
  execFileSync('bash', [join(source_dir, 'scripts', 'run.sh'), '--prepare-only'], {
    env: { ...process.env, RUNTIME_DIR: runtime, BIN_DIR: binary_dir, PORT: String(port) },
    stdio: 'inherit',
  });
  lighttpd = spawn('lighttpd', ['-D', '-f', join(runtime, 'lighttpd.conf')], { stdio: 'inherit' });
  await wait_for_port(port, 'lighttpd');
  base = `http://127.0.0.1:${port}/cgi-bin/brindle`;

  // The other site: another loopback address, so the browser counts it as
  // cross-site.
  hostile = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(hostile_page);
  });
  await new Promise((resolve) => hostile.listen(0, '127.0.0.2', resolve));
  hostile_base = `http://127.0.0.2:${hostile.address().port}/`;
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (hostile ? hostile.close(resolve) : resolve()));
  await stop_child(lighttpd);
  if (runtime) rmSync(runtime, { recursive: true, force: true });
});

function read(name) {
  const path = join(cgi_bin, name);
  return existsSync(path) ? readFileSync(path, 'latin1') : '(missing)';
}

// Forgery-Denied lines of the main log, by action.
function denials() {
  const counts = {};
  for (const match of read('Brindle.csv').matchAll(/"Forgery-Denied","([a-z]+)"\r\n/g)) {
    counts[match[1]] = (counts[match[1]] ?? 0) + 1;
  }
  return counts;
}

function total(counts) {
  return Object.values(counts).reduce((sum, n) => sum + n, 0);
}

async function wait_for_denials(expected) {
  for (let i = 0; i < 100 && total(denials()) < expected; i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // Late duplicates would show up in this pause.
  await new Promise((resolve) => setTimeout(resolve, 500));
}

const escape_attribute = (text) => text.replaceAll('&', '&amp;').replaceAll('"', '&quot;');

// Forms (each into a frame of its own) and images aimed at every action.
function attack_page() {
  const forms = [
    ['get', '?admin&lock&book=Brindle', {}],
    ['get', '?admin&unlock&book=Brindle', {}],
    ['get', '?admin&delete&pos=1&book=Brindle&confirm=yes', {}],
    ['get', '?book=Evil&confirm=yes', {}],
    ['post', '?book=Brindle&setup', { bt: 'Owned', ah: 'on', ac: 'on', cs: 'http://127.0.0.2/evil.css', tw: '300' }],
    ['post', '?book=Brindle&keywords', { text: 'nothing\r\n' }],
    ['post', '?book=Brindle&blockfilter', { text: '127.0.0.1\r\n' }],
  ];
  const images = [
    '?admin&lock&book=Brindle',
    '?admin&delete&pos=2&book=Brindle&confirm=yes',
    '?book=Evil2&confirm=yes',
  ];
  const html = ['<html><body><h1>Cute cats</h1>'];
  forms.forEach(([method, query, fields], i) => {
    html.push(`<iframe name="f${i}"></iframe>`);
    const encoding = method === 'post' ? ' enctype="multipart/form-data"' : '';
    // A GET form replaces the action's query by its fields: carry it as fields.
    const pairs = method === 'post' ? Object.entries(fields) : new URLSearchParams(query.slice(1));
    const action = method === 'post' ? base + query : base;
    html.push(`<form target="f${i}" method="${method}"${encoding} action="${escape_attribute(action)}">`);
    for (const [name, value] of pairs) {
      html.push(`<input type="hidden" name="${name}" value="${escape_attribute(value)}">`);
    }
    html.push('</form>');
  });
  for (const query of images) {
    html.push(`<img src="${escape_attribute(base + query)}">`);
  }
  html.push('<script>for (const form of document.forms) form.submit();</script></body></html>');
  return { html: html.join('\n'), attempts: { lock: 2, unlock: 1, delete: 2, create: 2, setup: 1, keywords: 1, blockfilter: 1 } };
}

async function click(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function post_entry(page, name, message) {
  await wait_like_a_person(page);
  await page.fill('input[name=name]', name);
  await page.fill('textarea[name=message]', message);
  await click(page, 'input[type=submit]');
}

test('forged administration requests change nothing; the administrator\'s own clicks work', async () => {
  const page = await browser.newPage();

  // The administrator creates the book and allows HTML through the setup page.
  await page.goto(base);
  await click(page, 'text=Click here to confirm');
  await post_entry(page, 'Ann', 'first');
  await post_entry(page, 'Bob', 'second');
  await click(page, 'text=Administration Page');
  await click(page, 'a:text-is("Setup")');
  await page.check('input[name=ah]');
  await click(page, 'input[type=submit]');
  assert.match(read('Brindle.ini'), /AllowHTML=True/);
  assert.deepEqual(denials(), {});

  // The hostile page.
  const snapshot = ['Brindle.ini', 'Brindle.dat', 'Brindle-keywords.txt', 'Brindle-ipblock.txt'].map(read);
  const attack = attack_page();
  hostile_page = attack.html;
  await page.goto(hostile_base);
  await wait_for_denials(total(attack.attempts));
  assert.deepEqual(denials(), attack.attempts);
  assert.deepEqual(['Brindle.ini', 'Brindle.dat', 'Brindle-keywords.txt', 'Brindle-ipblock.txt'].map(read), snapshot);
  for (const name of ['Evil.dat', 'Evil.csv', 'Evil2.dat', 'Evil2.csv']) {
    assert.equal(existsSync(join(cgi_bin, name)), false, name);
  }

  // An entry whose image aims at the lock action, shown to the administrator
  // on the book page and on the administration page (same site, no token).
  await page.goto(base);
  await post_entry(page, 'Mallory', `<img src="${base}?book=Brindle&admin&lock">`);
  const shown = page.locator(`img[src="${base}?book=Brindle&admin&lock"]`);
  assert.equal(await shown.count(), 1);
  await click(page, 'text=Administration Page');
  assert.equal(await shown.count(), 1);
  await wait_for_denials(total(attack.attempts) + 1);
  assert.ok(denials().lock > attack.attempts.lock, 'the entry\'s image reached the program and was refused');
  assert.doesNotMatch(read('Brindle.ini'), /Locked=True/);
  assert.match(await page.textContent('legend'), /Record 4 of 4/);

  // The administrator's own clicks: delete, lock, unlock, setup, both lists.
  const before_clicks = total(denials());
  await click(page, 'a:text-is("Delete")');
  await click(page, 'text=Click here to confirm');
  assert.match(await page.textContent('legend'), /Record 3 of 3/);
  await click(page, 'a:text-is("Lock")');
  assert.match(await page.textContent('body'), /Database "Brindle" is locked/);
  await click(page, 'a:text-is("Unlock")');
  assert.match(await page.textContent('legend'), /Record 3 of 3/);
  await click(page, 'a:text-is("Setup")');
  await page.fill('input[name=bt]', 'Visitors');
  await click(page, 'input[type=submit]');
  assert.match(await page.textContent('legend'), /Administer Brindle - Visitors/);
  await click(page, 'a:text-is("Setup")');
  await click(page, 'text=Edit Spam Keywords');
  await page.fill('textarea[name=text]', 'spam\r\nham\r\n');
  await click(page, 'input[type=submit]');
  assert.match(await page.textContent('h2'), /Guestbook Administration/);
  assert.match(read('Brindle-keywords.txt'), /^spam\r?\nham\r?\n$/);
  await click(page, 'a:text-is("Setup")');
  await click(page, 'text=Edit IP Blockfile');
  await page.fill('textarea[name=text]', '10.9.9.9\r\n');
  await click(page, 'input[type=submit]');
  assert.match(read('Brindle-ipblock.txt'), /^10\.9\.9\.9\r?\n$/);
  assert.equal(total(denials()), before_clicks);
  await page.close();
});
