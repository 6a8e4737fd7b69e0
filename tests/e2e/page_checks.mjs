// Checks every page of the browser tests goes through: axe-core finds no
// serious or critical accessibility fault, a phone-wide window never
// scrolls sideways, and every touch target there is at least 24 x 24 px.
import assert from 'node:assert/strict';
import AxeBuilder from '@axe-core/playwright';

// Desktop and phone (an iPhone's CSS width).
export const kWidths = [1280, 390];
export const kPhoneWidth = 390;
// WCAG 2.2 2.5.8 (Target Size, Minimum), in CSS pixels.
export const kMinTarget = 24;

// Rules that axe ships switched off and that the pages must pass: target
// size (WCAG 2.5.8) and a visible text that is part of the accessible name
// (WCAG 2.5.3).
const kAddedRules = ['target-size', 'label-content-name-mismatch'];
// The frame of an HTML message holds the sender's markup and runs no script,
// so axe cannot enter it; the frame element itself carries a title.
const kExcludedParts = 'iframe';

function describe(violation) {
  const targets = violation.nodes.slice(0, 3).map((node) => node.target.join(' ')).join(', ');
  return `${violation.id} (${violation.impact}): ${violation.help} at ${targets}`;
}

// refreshes: the page reloads itself by design (the inbox every
// AutoRefreshSecs, the message page every 300 s), which axe's
// meta-refresh rule (WCAG 2.2.1) refuses below 20 hours; only such a page
// is let off that rule.
export async function assert_accessible(page, name, { refreshes = false } = {}) {
  const rules = Object.fromEntries(kAddedRules.map((rule) => [rule, { enabled: true }]));
  if (refreshes) rules['meta-refresh'] = { enabled: false };
  const results = await new AxeBuilder({ page }).exclude(kExcludedParts).options({ rules }).analyze();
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

// Every visible link, button and field measured as laid out, stricter than
// axe (which lets a small target off when it has room around it). Links in
// a message's text sit inside its sentences, which WCAG exempts.
export async function assert_touch_targets(page, name) {
  const small = await page.evaluate((min) => {
    const targets = document.querySelectorAll('a[href], button, input:not([type=hidden]), select, textarea');
    const found = [];
    for (const target of targets) {
      if (target.closest('pre')) continue;
      const box = target.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      if (box.width < min - 0.5 || box.height < min - 0.5) {
        const label = (target.textContent || target.getAttribute('aria-label') || target.name || target.type).trim();
        found.push(`${target.tagName.toLowerCase()} "${label.slice(0, 30)}" ${Math.round(box.width)}x${Math.round(box.height)}`);
      }
    }
    return found;
  }, kMinTarget);
  assert.deepEqual(small, [], `${name}: targets under ${kMinTarget} px at ${page.viewportSize().width} px`);
}

// All checks at every width; the sideways and target checks at the phone
// width.
export async function check_page(page, name, options = {}) {
  for (const width of kWidths) {
    await page.setViewportSize({ width, height: 900 });
    await assert_accessible(page, name, options);
    if (width === kPhoneWidth) {
      await assert_no_sideways_scroll(page, name);
      await assert_touch_targets(page, name);
    }
  }
}
