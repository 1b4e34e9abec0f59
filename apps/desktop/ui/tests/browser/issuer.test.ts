// The File numbers screen in the built interface over a bridge double, in
// both languages at 1024×640: the takeover card and dialog of a computer
// that does not give out numbers, and the owner's rename of a computer in
// its row, without an accessibility violation, a key left untranslated, a
// script problem or a sideways scroll.
import { describe, expect, it } from 'vitest';
import { testBootstrap, testSession } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems } from './harness';
import { accessibilityViolations, shoot, untranslatedTexts } from './screens';

const stage = useStage();
const ME = '01aaaaaa-0000-7000-8000-000000000001';
const LOST = '01bbbbbb-0000-7000-8000-000000000002';

const overview = {
  status: { issuerDeviceId: LOST, isIssuer: false, lastIssued: 120, next: 121, handoffToDeviceId: null, epoch: 4 },
  devices: [
    { id: ME, name: 'Reception', isThisDevice: true, status: 'active', lastSeenAt: null, appVersion: null },
    { id: LOST, name: null, isThisDevice: false, status: 'active', lastSeenAt: null, appVersion: null },
  ],
  takeoverGap: 50,
  cloudAvailable: false,
  highestNumberSeen: 135,
};

const TEXTS = {
  ar: {
    title: 'أرقام الملفات',
    takeover: 'تولي الترقيم',
    start: /سيتابع هذا الجهاز من 186/,
    cancel: 'إلغاء',
    rename: 'إعادة تسمية «Reception»',
    newName: 'الاسم الجديد لـ«Reception»',
  },
  en: {
    title: 'File numbers',
    takeover: 'Take over the numbering',
    start: /would continue from 186/,
    cancel: 'Cancel',
    rename: 'Rename “Reception”',
    newName: 'New name of “Reception”',
  },
} as const;

describe('file numbers screen', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`offers the takeover of a lost numbering computer and the rename of a computer (${language})`, async () => {
      const text = TEXTS[language];
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      await installBridge(page, {
        bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
        session_touch: { ok: null },
        conflicts_counts: { ok: {} },
        issuer_overview: { ok: overview },
      });
      await page.goto(stage.server.origin + '/#/issuer');
      await page.getByRole('heading', { name: text.title, exact: true }).waitFor();
      await page.getByText(text.start).waitFor();
      await page.getByRole('button', { name: text.takeover }).click();
      await page.getByRole('dialog').getByRole('checkbox').waitFor();
      expect(
        await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth),
      ).toBe(false);
      expect(await untranslatedTexts(page)).toEqual([]);
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      await shoot(page, 'issuer-takeover');
      await page.getByRole('dialog').getByRole('button', { name: text.cancel }).click();
      await page.getByRole('button', { name: text.rename }).click();
      await page.getByLabel(text.newName).waitFor();
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'issuer-rename');
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
