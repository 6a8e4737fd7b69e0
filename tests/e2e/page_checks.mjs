// Checks every page of the browser tests goes through: axe-core finds no
// serious or critical accessibility fault, and a phone-wide window never
// scrolls sideways.
import assert from 'node:assert/strict';
import AxeBuilder from '@axe-core/playwright';

// Desktop and phone (an iPhone's CSS width).
export const kWidths = [1280, 390];
export const kPhoneWidth = 390;

// The inbox refreshes itself by design (AutoRefreshSecs).
const kExcludedRules = ['meta-refresh'];
// The frame of an HTML message holds the sender's markup and runs no script,
// so axe cannot enter it; the frame element itself carries a title.
const kExcludedParts = 'iframe';

function describe(violation) {
  const targets = violation.nodes.slice(0, 3).map((node) => node.target.join(' ')).join(', ');
  return `${violation.id} (${violation.impact}): ${violation.help} at ${targets}`;
}

export async function assert_accessible(page, name) {
  const results = await new AxeBuilder({ page }).exclude(kExcludedParts).disableRules(kExcludedRules).analyze();
  const grave = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(grave.map(describe), [], `${name} at ${page.viewportSize().width} px`);
}

export async function assert_no_sideways_scroll(page, name) {
  const { scroll, window_width } = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    window_width: window.innerWidth,
  }));
  assert.ok(scroll <= window_width, `${name} is ${scroll} px wide in a ${window_width} px window`);
}

// Both checks at every width; the sideways check at the phone width.
export async function check_page(page, name) {
  for (const width of kWidths) {
    await page.setViewportSize({ width, height: 900 });
    await assert_accessible(page, name);
    if (width === kPhoneWidth) await assert_no_sideways_scroll(page, name);
  }
}
