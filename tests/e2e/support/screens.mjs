// What every screen check looks at and keeps: no script error, no text key or
// unfilled placeholder on the page, no serious or critical accessibility
// violation (axe-core), and a screenshot under artifacts/.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bound } from '../../../apps/desktop/ui/src/test/machine_factor.mjs';

export const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'artifacts');

// The first part of every dictionary key of the interface.
const KEY_PATTERN =
  /\b(?:app|auth|setup|recovery|vault|ownerReset|account|home|gettingStarted|settings|errors|common|lang|backup|join|nav|fatal|patients|duplicates|merge|attachments|sync|questions|medical|alerts|today|staff|templates|users|categories|audit|trash|tables|billing|appt|cal|queue|visits|conflicts|print|chart|plans|procs|dataio|security)\.[A-Za-z_][A-Za-z0-9_.]*\b/g;

// Texts of the page (visible text, labels, placeholders and titles) that look
// like a dictionary key or hold an unfilled placeholder.
export async function untranslatedTexts(page) {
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
  const problems = [];
  for (const text of texts) {
    for (const match of text.matchAll(KEY_PATTERN)) problems.push(match[0]);
    if (text.includes('{{')) problems.push(text);
  }
  return problems;
}

// [lang, dir] of the document element.
export function documentLanguage(page) {
  return page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
}

// Elements that scroll sideways, and whether the page itself does.
export function horizontalOverflow(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const scrollers = [root, document.body, ...document.querySelectorAll('*')].filter((element) => {
      // Scrolling by design: a row of tabs kept on one row, and a named scrolling region the keyboard
      // can reach (a wide table's box).
      if (element.getAttribute('role') === 'tablist') return false;
      if (element.getAttribute('role') === 'region' && element.tabIndex === 0) return false;
      const overflow = getComputedStyle(element).overflowX;
      return element.scrollWidth > element.clientWidth + 1 && overflow !== 'hidden' && overflow !== 'visible';
    });
    return { page: root.scrollWidth > root.clientWidth, scrollers: scrollers.map((element) => `${element.tagName}.${element.className}`) };
  });
}

// Saves a full-page screenshot named after the screen and the page's language.
export async function shoot(page, screen) {
  await mkdir(ARTIFACTS, { recursive: true });
  const [language] = await documentLanguage(page);
  await page.screenshot({ path: join(ARTIFACTS, `${screen}-${language}.png`), fullPage: true });
}

let axeSource;

// The serious and critical accessibility violations of the page as it stands
// (with `everyImpact`, the minor and moderate ones too), one line each: the
// rule and the elements it found.
export async function accessibilityViolations(page, { everyImpact = false } = {}) {
  axeSource ??= await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  // Evaluated through the browser's protocol, which the page's script policy
  // does not stand in the way of (a script tag would be refused).
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations);
  return violations
    .filter((violation) => everyImpact || violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

// Returns a check for the page as it stands: screenshot, no key, no problem
// collected so far; `options` as for accessibilityViolations.
export function screenCheck(page, problems) {
  return async (screen, options = {}) => {
    await shoot(page, screen);
    assert.deepEqual(await untranslatedTexts(page), [], `untranslated text on ${screen}`);
    assert.deepEqual(await accessibilityViolations(page, options), [], `accessibility of ${screen}`);
    assert.deepEqual(problems, [], `script errors on ${screen}`);
  };
}

// The interface's script has taken over the screen the program sent drawn in
// its entry page: what is measured from then on is the rendered screen's own,
// not the drawn one it replaces in the middle of a measure.
export const takenOver = (page) => page.locator('#root:not([data-drawn])').waitFor({ state: 'attached' });

// A print preview or PDF viewer has drawn its first page. The page is laid out
// by the program's print engine, which starts a browser of its own: on a busy
// machine that takes longer than the default wait.
export const firstPageDrawn = (scope) => scope.locator('canvas').first().waitFor({ timeout: bound(60_000) });
