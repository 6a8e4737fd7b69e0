// Brindle in a real browser behind the run command's lighttpd: a visitor
// creates the default book and posts an entry, a spam post is refused, the
// administrator deletes an entry after confirming and locks the book, and a
// visitor then gets the offline page; a robot that fills the trap field is
// refused; a moderated book holds an entry until it is approved. Every page
// passes axe-core and fits a phone, and the Help link opens the help of the
// book it is on.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch_browser, wait_like_a_person } from './browser.mjs';
import { stop_child } from './dovecot.mjs';
import { check_page } from './page_checks.mjs';
import { start_web_server } from './web_server.mjs';

const source_dir = process.env.TEST_SOURCE_DIR;
const binary_dir = process.env.TEST_BINARY_DIR;
const artifacts = join(binary_dir, '..', 'test-artifacts');

let runtime;
let server;
let browser;
let base;

before(async () => {
  let port;
  ({ runtime, port, server } = await start_web_server(source_dir, binary_dir));
  base = `http://127.0.0.1:${port}/cgi-bin/brindle`;
  browser = await launch_browser();
  mkdirSync(artifacts, { recursive: true });
  // The tests run side by side, and a program that renames a new INI over
  // the old one meanwhile would drop lines appended to the old one: the
  // settings the tests add go in before any runs.
  writeFileSync(help_index(), '<html><body><h1>How to sign the Helped book</h1></body></html>');
  appendFileSync(join(runtime, 'cgi-bin', 'Brindle.ini'),
    `\n[Held]\nModerate=True\n\n[Helped]\nHelpIndex=${help_index()}\n`);
});

after(async () => {
  await browser?.close();
  await stop_child(server);
  if (runtime) rmSync(runtime, { recursive: true, force: true });
});

function help_index() {
  return join(runtime, 'cgi-bin', 'helped-help.html');
}

async function post_entry(page, name, email, message) {
  await wait_like_a_person(page);
  await page.fill('input[name=name]', name);
  await page.fill('input[name=email]', email);
  await page.fill('textarea[name=message]', message);
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
}

// Each test has books of its own, so they run side by side: most of their
// time is spent waiting like a person before each post.
describe('Brindle in a browser', { concurrency: true }, () => {
  test('visitor and administrator flows', async () => {
    const page = await browser.newPage();

    // First visit: the default book is created after confirmation.
    await page.goto(base);
    await Promise.all([page.waitForNavigation(), page.click('text=Click here to confirm')]);
    assert.match(await page.textContent('legend'), /Brindle Guestbook \(1 entries\)/);

    await post_entry(page, 'Ann <b>', 'ann@example.org', 'Visit http://example.org/docs and be 100% sure');
    assert.match(await page.textContent('legend'), /\(2 entries\)/);
    const newest = page.locator('table').nth(1);
    assert.match(await newest.textContent(), /Visit http:\/\/example\.org\/docs and be 100% sure/);
    assert.equal(await newest.locator('a[href="http://example.org/docs"]').count(), 1);
    assert.equal(await newest.locator('a[href^="mailto:"]').textContent(), 'Ann <b>');
    await page.screenshot({ path: join(artifacts, 'brindle-book.png'), fullPage: true });

    // A banned word is refused (the loopback address itself is never blocked).
    await post_entry(page, 'Spammer', '', 'cheap Viagra here');
    assert.match(await page.textContent('body'), /Banned keyword IP block triggered but will not apply to 127\.0\.0\.1/);
    await page.goto(base);
    assert.match(await page.textContent('legend'), /\(2 entries\)/);

    // People never see the trap field; a robot that fills every field is refused.
    assert.equal(await page.isVisible('input[name=homepage]'), false);
    await page.evaluate(() => { document.querySelector('input[name=homepage]').value = 'http://spam.example/'; });
    await post_entry(page, 'Robot', '', 'hello');
    assert.match(await page.textContent('body'), /you are blocked from posting/);
    await page.goto(base);
    assert.match(await page.textContent('legend'), /\(2 entries\)/);

    // The administrator deletes the newest entry after confirming.
    await Promise.all([page.waitForNavigation(), page.click('text=Administration Page')]);
    assert.match(await page.textContent('legend'), /Record 2 of 2/);
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Delete")')]);
    assert.match(await page.textContent('body'), /confirm deletion of record 2 in "Brindle"/);
    await Promise.all([page.waitForNavigation(), page.click('text=Click here to confirm')]);
    assert.match(await page.textContent('legend'), /Record 1 of 1/);
    assert.match(await page.textContent('body'), /Brindle author/);

    // Setup: a new title is shown on the book page.
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Setup")')]);
    await page.fill('input[name=bt]', 'Visitors');
    await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
    assert.match(await page.textContent('legend'), /Administer Brindle - Visitors - Record 1 of 1/);

    // Locked: visitors get the offline page, the administrator the notice.
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Lock")')]);
    assert.match(await page.textContent('body'), /Database "Brindle" is locked/);
    await page.goto(base);
    assert.match(await page.textContent('body'), /The guestbook is temporarily offline - Please try again later/);
    await Promise.all([page.waitForNavigation(), page.click('text=Administrator control')]);
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Unlock")')]);
    await page.goto(base);
    assert.match(await page.textContent('legend'), /Visitors \(1 entries\)/);
    await page.close();
  });

  async function follow(page, selector) {
    await Promise.all([page.waitForNavigation(), page.click(selector)]);
  }

  test('every page passes axe-core and fits a phone', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${base}?book=Wide`);
    await check_page(page, 'book creation');
    await follow(page, 'text=Click here to confirm');
    // One word a careless layout would not wrap, and a long link.
    await post_entry(page, 'Wendy', 'wendy@example.org', `${'w'.repeat(300)} http://example.org/${'p'.repeat(150)}`);
    assert.match(await page.textContent('legend'), /\(2 entries\)/);
    await check_page(page, 'book page');
    await post_entry(page, 'Spammer', '', 'cheap Viagra here');
    await check_page(page, 'refused entry');
    await page.goto(`${base}?book=Wide`);
    await follow(page, 'text=Administration Page');
    await check_page(page, 'administration page');
    await follow(page, 'a:text-is("Setup")');
    await check_page(page, 'setup page');
    await follow(page, 'text=Edit Spam Keywords');
    await check_page(page, 'keyword editor');
    await page.goBack();
    await follow(page, 'text=Edit IP Blockfile');
    await check_page(page, 'block list editor');
    await page.goto(`${base}?book=Wide`);
    await follow(page, 'text=Administration Page');
    await follow(page, 'a:text-is("Delete")');
    await check_page(page, 'delete confirmation');
    await page.goto(`${base}?book=Wide`);
    await follow(page, 'text=Administration Page');
    await follow(page, 'a:text-is("Lock")');
    await check_page(page, 'locked notice');
    await page.goto(`${base}?book=Wide`);
    await check_page(page, 'offline page');
    await context.close();
  });

  test('a moderated book holds an entry until the administrator approves it', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${base}?book=Held`);
    await follow(page, 'text=Click here to confirm');
    await post_entry(page, 'Hanna', '', 'Waiting for approval');
    assert.match(await page.textContent('body'), /your entry will be shown once the administrator has approved it/);
    assert.equal(await page.locator('td:text-is("Hanna")').count(), 0);
    await check_page(page, 'held entry');
    await follow(page, 'text=Administration Page');
    assert.match(await page.textContent('body'), /Entry 2 is held/);
    await check_page(page, 'administration page with a held entry');
    await follow(page, 'a:text-is("Approve")');
    assert.doesNotMatch(await page.textContent('body'), /is held/);
    await page.goto(`${base}?book=Held`);
    assert.equal(await page.locator('td:text-is("Hanna")').count(), 1);
    await context.close();
  });

  test('the Help link opens the help index of its book', async () => {
    const page = await browser.newPage();
    await page.goto(`${base}?book=Helped`);
    await follow(page, 'text=Click here to confirm');
    await follow(page, 'a:text-is("Help")');
    assert.equal(await page.textContent('h1'), 'How to sign the Helped book');
    // The default book has no help of its own, so no link.
    await page.goto(base);
    assert.equal(await page.locator('a:text-is("Help")').count(), 0);
    await page.close();
  });

  test('entries of a book that allows HTML stay in their cells', async () => {
    const page = await browser.newPage();
    await page.goto(`${base}?book=Html`);
    await Promise.all([page.waitForNavigation(), page.click('text=Click here to confirm')]);
    await Promise.all([page.waitForNavigation(), page.click('text=Administration Page')]);
    await Promise.all([page.waitForNavigation(), page.click('a:text-is("Setup")')]);
    await page.check('input[name=ah]');
    await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
    await page.goto(`${base}?book=Html`);

    await post_entry(page, 'Ann', '', '</td></tr></table><b>after</b>');
    await post_entry(page, 'Bob', '', '<a href=x style="position:fixed;top:0;left:0;width:3000px;height:3000px">cover</a>');
    const messages = await page.evaluate(() =>
      [...document.querySelectorAll('td')]
        .filter((cell) => cell.previousElementSibling?.textContent === 'Message')
        .map((cell) => cell.textContent));
    // The entry form's own Message row, the two entries, the welcome entry.
    assert.equal(messages.length, 4);
    assert.deepEqual(messages.slice(0, 3), ['', 'cover', 'after']);
    assert.equal(await page.locator('b:text-is("after")').count(), 1);
    assert.equal(await page.locator('a:text-is("cover")').evaluate((a) => getComputedStyle(a).position), 'static');

    // Nothing lies over the administrator's links.
    await page.click('text=Administration Page', { trial: true, timeout: 5000 });
    await Promise.all([page.waitForNavigation(), page.click('text=Administration Page')]);
    await page.click('a:text-is("Delete")', { trial: true, timeout: 5000 });
    await page.screenshot({ path: join(artifacts, 'brindle-html-entries.png'), fullPage: true });
    await page.close();
  });

  test('non-Latin entries are stored as UTF-8 and shown unchanged', async () => {
    const page = await browser.newPage();
    await page.goto(`${base}?book=Unicode`);
    await follow(page, 'text=Click here to confirm');
    assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
    const name = 'Jürgen 日本';
    const message = 'Grüße – 日本語, Ελληνικά, русский 😀';
    await post_entry(page, name, '', message);
    assert.match(await page.textContent('legend'), /\(2 entries\)/);
    const newest = page.locator('table').nth(1);
    assert.match(await newest.textContent(), new RegExp(`${name}[\\s\\S]*${message}`));
    // The newest record: the name at byte 33 (30 bytes), the message at 93.
    const data = readFileSync(join(runtime, 'cgi-bin', 'Unicode.dat'));
    const record = data.subarray(4189, 2 * 4189);
    const field = (start, size) => {
      const bytes = record.subarray(start, start + size);
      const end = bytes.indexOf(0);
      return bytes.subarray(0, end < 0 ? size : end);
    };
    assert.deepEqual(field(33, 30), Buffer.from(name, 'utf8'));
    assert.deepEqual(field(93, 4096), Buffer.from(message, 'utf8'));
    await page.close();
  });
});
