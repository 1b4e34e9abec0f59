// The numbers tab of the review screen in the built interface: a repeated
// invoice number shown left to right in Arabic too, and the note dialog that
// keeps a refused note with the refusal inside it and closes on a note; no
// sideways scrolling at 1024×640 with the dialog open, in both languages.
import { describe, expect, it } from 'vitest';
import { testBootstrap, testSession } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems, type Answer } from './harness';
import { shoot, untranslatedTexts } from './screens';

const stage = useStage();

const TEXTS = {
  ar: {
    tab: 'أرقام مكررة',
    resolve: 'تمت التسوية',
    title: 'كيف تمت التسوية؟',
    save: 'حفظ',
    refusal: 'اكتب ملاحظة قصيرة عن طريقة التسوية.',
    none: 'لا توجد أرقام مكررة.',
  },
  en: {
    tab: 'Repeated numbers',
    resolve: 'Mark as sorted out',
    title: 'How was it sorted out?',
    save: 'Save',
    refusal: 'Write a short note about how it was resolved.',
    none: 'No repeated numbers.',
  },
};

describe('conflicts review, numbers tab', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`resolves a repeated number with a note in ${language}`, async () => {
      const text = TEXTS[language];
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      let open = true;
      const notes: unknown[] = [];
      await installBridge(page, {
        bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
        session_touch: { ok: null },
        conflicts_counts: () => ({ ok: { overwritten: 0, schedule: 0, numbers: open ? 1 : 0, duplicates: 0 } }),
        conflicts_schedule: { ok: [] },
        conflicts_numbers: () => ({
          ok: open
            ? [
                {
                  id: 'n-1',
                  series: 'invoice',
                  number: 'INV-0007',
                  records: [
                    { id: 'i-1', label: 'INV-0007' },
                    { id: 'i-2', label: 'منى عادل' },
                  ],
                  resolution: null,
                },
              ]
            : [],
        }),
        conflicts_number_resolve: (args): Answer => {
          notes.push(args.resolution);
          if (String(args.resolution).trim() === '')
            return { error: { code: 'resolution_required', message: 'validation failed: resolution_required' } };
          open = false;
          return { ok: null };
        },
      });
      await page.goto(stage.server.origin + '/#/conflicts');
      await page.getByRole('tab', { name: new RegExp(text.tab) }).click();
      const number = page.locator('li[data-conflict="n-1"] bdi[dir="ltr"]');
      await number.waitFor();
      expect(await number.evaluate((element) => getComputedStyle(element).direction)).toBe('ltr');

      await page.getByRole('button', { name: text.resolve }).click();
      const note = page.getByRole('textbox', { name: text.title });
      await note.fill('  ');
      await page.getByRole('button', { name: text.save }).click();
      await page.getByRole('dialog').getByText(text.refusal).waitFor();
      expect(await note.inputValue()).toBe('  ');
      expect(
        await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth),
      ).toBe(false);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'conflicts-note-dialog');

      await note.fill('Renumbered the second invoice');
      await page.getByRole('button', { name: text.save }).click();
      await page.getByText(text.none).waitFor();
      expect(await page.getByRole('dialog').count()).toBe(0);
      expect(notes).toEqual(['  ', 'Renumbered the second invoice']);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
