// What every screen test checks and keeps: no script error, no text key or
// empty placeholder left on the page, and a screenshot under test-results.
import { mkdirSync } from 'node:fs';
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
      (element) => element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflowX !== 'hidden' && getComputedStyle(element).overflowX !== 'visible',
    );
    return { page: root.scrollWidth > root.clientWidth, scrollers: scrollers.map((element) => element.tagName + '.' + element.className) };
  });
}
