// Screenshots of the main pages of both programs at desktop and phone width,
// served as the run command serves them: a demo mailbox on a real Dovecot
// and a demo book filled through its own form. Started by screenshots.sh.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch_browser } from '../tests/e2e/browser.mjs';
import { start_dovecot, stop_child } from '../tests/e2e/dovecot.mjs';
import { start_web_server } from '../tests/e2e/web_server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const bin_dir = process.env.BIN_DIR ?? join(repo, 'build', 'bin');
const out_dir = resolve(process.argv[2] ?? join(repo, 'docs', 'screenshots'));
const widths = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
];
const user = 'ann';
const password = 'demo-password';

function mail(from, subject, date, headers, body) {
  return [`From: ${from}`, `To: Ann Example <${user}@example.org>`, `Subject: ${subject}`, `Date: ${date}`,
    'MIME-Version: 1.0', ...headers, '', body].join('\r\n');
}

function demo_mailbox() {
  const plain = ['Content-Type: text/plain; charset=utf-8'];
  return [
    mail('Bob Rivers <bob@example.org>', 'Minutes of the garden club', 'Mon, 30 Nov 2026 18:12:00 +0000', plain,
      'Hello Ann,\r\n\r\nthe minutes of Thursday are below. We agreed to plant the\r\n' +
      'hedge in spring and to meet again on the 10th.\r\n\r\nBob\r\n'),
    mail('Library <news@library.example>', 'New books this month', 'Tue, 1 Dec 2026 08:00:00 +0000',
      ['Content-Type: text/html; charset=utf-8'],
      '<html><body><h2>New this month</h2><p>Twelve new titles are on the shelves.</p></body></html>'),
    mail('Carol Stone <carol@example.net>', 'Photos from the trip', 'Wed, 2 Dec 2026 21:40:00 +0000',
      ['Content-Type: multipart/mixed; boundary="demo-part"'],
      ['--demo-part', 'Content-Type: text/plain; charset=utf-8', '', 'Here are the two I promised.',
        '--demo-part', 'Content-Type: application/octet-stream; name="trip.zip"',
        'Content-Transfer-Encoding: base64', 'Content-Disposition: attachment; filename="trip.zip"', '',
        Buffer.from('not really a zip').toString('base64'), '--demo-part--', ''].join('\r\n')),
    mail('Dan Ode <dan@example.com>', 'Re: Saturday', 'Thu, 3 Dec 2026 09:05:00 +0000', plain,
      'Saturday works for me. Shall we say ten o\'clock at the station?\r\n'),
  ];
}

const demo_entries = [
  ['Mia', 'mia@example.org', 'Lovely site! The photos of the old mill brought back memories.'],
  ['Tom', '', 'Greetings from Leeds. See you all at the summer fair.'],
  ['Ruth', '', 'Thank you for the recipe: the plum cake was a success.'],
];

async function shoot(page, name) {
  for (const size of widths) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(out_dir, `${name}-${size.width}.png`) });
  }
}

async function follow(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function book_pages(page, origin) {
  const book = `${origin}/cgi-bin/brindle?book=Demo`;
  await page.goto(book);
  await follow(page, 'text=Click here to confirm');
  for (const [name, email, message] of demo_entries) {
    // The book refuses a form sent sooner than MinSecondsToPost (3) after it was made.
    await page.waitForTimeout(3100);
    await page.fill('input[name=name]', name);
    await page.fill('input[name=email]', email);
    await page.fill('textarea[name=message]', message);
    await follow(page, 'input[type=submit]');
  }
  await shoot(page, 'brindle-book');
  await follow(page, 'text=Administration Page');
  await shoot(page, 'brindle-admin');
  await follow(page, 'a:text-is("Setup")');
  await shoot(page, 'brindle-setup');
}

async function mail_pages(page, origin) {
  const base = `${origin}/cgi-bin/wrenly`;
  await page.goto(base);
  await shoot(page, 'wrenly-login');
  await page.fill('input[name=hostname]', '127.0.0.1');
  await page.fill('input[name=userid]', user);
  await page.fill('input[name=password]', password);
  await follow(page, 'input[type=submit]');
  const inbox = page.url();
  await shoot(page, 'wrenly-inbox');
  await follow(page, 'a:text-is("Minutes of the garden club")');
  await shoot(page, 'wrenly-message');
  const token = new URL(inbox).searchParams.get('sess');
  await page.goto(`${base}?action=send&sess=${token}`);
  await shoot(page, 'wrenly-compose');
  await page.goto(`${base}?action=setup&sess=${token}`);
  await shoot(page, 'wrenly-setup');
}

const dovecot = await start_dovecot(user, password, demo_mailbox());
let web;
let browser;
try {
  web = await start_web_server(repo, bin_dir, {
    before_start: (runtime) =>
      writeFileSync(join(runtime, 'cgi-bin', 'Wrenly.ini'), `[Config]\nPOPPort=${dovecot.port}\n`),
  });
  mkdirSync(out_dir, { recursive: true });
  browser = await launch_browser();
  const page = await (await browser.newContext()).newPage();
  const origin = `http://127.0.0.1:${web.port}`;
  await book_pages(page, origin);
  await mail_pages(page, origin);
  console.log(`screenshots written to ${out_dir}`);
} finally {
  await browser?.close();
  await stop_child(web?.server);
  await dovecot.stop();
  if (web) rmSync(web.runtime, { recursive: true, force: true });
}
