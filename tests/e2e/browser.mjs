// Headless Chromium for the browser tests: the browser installed on the
// machine (CHROMIUM, else chromium on PATH), never one downloaded by the tool.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

function chromium_path() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not on PATH under this name
    }
  }
  throw new Error('Chromium not found: install it or set CHROMIUM');
}

// The machine's network is closed: without these flags Chromium keeps trying
// to reach Google's services at every start.
const quiet_flags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function launch_browser() {
  return chromium.launch({ executablePath: chromium_path(), headless: true, args: quiet_flags });
}

// A person takes longer than a book's MinSecondsToPost (3) between loading
// the entry form and sending it; the form's stamp starts with its second.
export async function wait_like_a_person(page) {
  const made = Number((await page.getAttribute('input[name=stamp]', 'value')).split('.')[0]);
  const wait = (made + 3) * 1000 + 100 - Date.now();
  if (wait > 0) await page.waitForTimeout(wait);
}
