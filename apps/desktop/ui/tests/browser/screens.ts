// What every screen test checks and keeps: no script error, no text key or
// empty placeholder left on the page, no serious accessibility violation, and
// a screenshot under test-results; and the way the keyboard alone takes to a
// control.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { Page } from 'playwright-core';

export const SCREENSHOTS = join(import.meta.dirname, '..', '..', 'test-results', 'screens');

const KEY_PATTERN =
  /\b(?:app|auth|setup|recovery|vault|ownerReset|account|home|gettingStarted|settings|errors|common|lang|backup|join|nav|fatal|conflicts|print|sync|security)\.[A-Za-z_][A-Za-z0-9_.]*\b/g;

// Texts of the page (visible text, labels, placeholders and titles) that
// look like a dictionary key or hold an unfilled placeholder.
export async function untranslatedTexts(page: Page): Promise<string[]> {
  const texts = await page.evaluate(() => {
    const found = [document.body.innerText];
    for (const element of document.querySelectorAll('[aria-label], [placeholder], [title]')) {
      for (const name of ['aria-label', 'placeholder', 'title']) {
        const value = element.getAttribute(name);
        if (value) found.push(value);
      }
    }
    return found;
  });
  const problems: string[] = [];
  for (const text of texts) {
    for (const match of text.matchAll(KEY_PATTERN)) problems.push(match[0]);
    if (text.includes('{{')) problems.push(text);
  }
  return problems;
}

// Saves a full-page screenshot named after the screen and the language.
export async function shoot(page: Page, screen: string): Promise<void> {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const language = await page.evaluate(() => document.documentElement.lang);
  await page.screenshot({ path: join(SCREENSHOTS, `${screen}-${language}.png`), fullPage: true });
}

// Elements that scroll sideways, and whether the page itself does.
export async function horizontalOverflow(page: Page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const scrollers = [root, document.body, ...document.querySelectorAll('*')].filter(
      (element) =>
        element.scrollWidth > element.clientWidth + 1 &&
        getComputedStyle(element).overflowX !== 'hidden' &&
        getComputedStyle(element).overflowX !== 'visible',
    );
    return {
      page: root.scrollWidth > root.clientWidth,
      scrollers: scrollers.map((element) => element.tagName + '.' + element.className),
    };
  });
}

let axeSource: string | undefined;

// The serious and critical accessibility violations (axe-core) of the page as
// it stands (with `everyImpact`, the minor and moderate ones too), one line
// each: the rule and the elements it found.
export async function accessibilityViolations(
  page: Page,
  { everyImpact = false }: { everyImpact?: boolean } = {},
): Promise<string[]> {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  // Evaluated through the browser's protocol, which the page's script policy does not stop.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: {
          run: (
            context: Document,
            options: unknown,
          ) => Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }>;
        };
      }
    ).axe;
    return (await axe.run(document, { resultTypes: ['violations'] })).violations;
  });
  return violations
    .filter((violation) => everyImpact || violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

// The focused element, by the label of a field or the text of a button.
export function focusedControl(page: Page): Promise<string> {
  return page.evaluate(() => {
    const active = document.activeElement as HTMLInputElement | null;
    if (!active) return '';
    return active.labels?.[0]?.textContent?.trim() || active.textContent?.trim() || '';
  });
}

// Tab, from where the focus stands, until it reaches the control so named,
// in `most` presses at the most.
export async function tabTo(page: Page, name: string, most = 40): Promise<void> {
  for (let presses = 0; ; presses++) {
    if ((await focusedControl(page)) === name) return;
    if (presses === most) throw new Error(`Tab never reached ${name}`);
    await page.keyboard.press('Tab');
  }
}
