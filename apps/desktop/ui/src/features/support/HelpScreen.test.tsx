import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { invoiceTexts } from '../billing/invoice_texts';
import { HELP_GUIDES, helpGuide, matchingSections } from './help_guide';
import { HelpScreen } from './HelpScreen';

const titles = () => screen.queryAllByRole('heading', { level: 2 }).map((heading) => heading.textContent);
const sectionTitles = (language: 'ar' | 'en', audience: 'reception' | 'doctors') =>
  HELP_GUIDES[language].audiences[audience].sections.map((section) => section.title);

describe('help guide data', () => {
  it('has the same sections in both languages, two to four steps each', () => {
    for (const audience of ['reception', 'doctors'] as const) {
      expect(sectionTitles('ar', audience)).toHaveLength(sectionTitles('en', audience).length);
      for (const language of ['ar', 'en'] as const) {
        for (const section of HELP_GUIDES[language].audiences[audience].sections) {
          expect(section.steps.length, section.title).toBeGreaterThanOrEqual(2);
          expect(section.steps.length, section.title).toBeLessThanOrEqual(4);
        }
      }
    }
    expect(sectionTitles('en', 'reception')).toEqual([
      'Start of the day',
      'New patient',
      'Book an appointment',
      'When the patient arrives',
      'Money: invoices and payments',
      'Printing',
      'End of the day',
      'If something looks wrong',
    ]);
    expect(sectionTitles('en', 'doctors')).toEqual([
      'My day',
      'The visit and the chart',
      'Treatment plans',
      'Procedures you performed',
      'Notes',
      'Images',
      'Medical history and alerts',
    ]);
  });

  it('takes the English guide only for "en"', () => {
    expect(helpGuide('en')).toBe(HELP_GUIDES.en);
    for (const language of ['ar', 'fr', 'EN', '']) expect(helpGuide(language)).toBe(HELP_GUIDES.ar);
  });

  it('matches the title, a space and the steps joined by spaces', () => {
    const sections = [
      { title: 'Alpha', steps: ['one two', 'Three'] },
      { title: 'Beta', steps: ['four'] },
    ];
    const cases: [search: string, expected: string[]][] = [
      ['', ['Alpha', 'Beta']],
      ['   ', ['Alpha', 'Beta']],
      ['  THREE ', ['Alpha']],
      ['alpha one', ['Alpha']],
      ['two three', ['Alpha']],
      ['twothree', []],
      ['beta four', ['Beta']],
      ['five', []],
    ];
    for (const [search, expected] of cases)
      expect(
        matchingSections(sections, search).map((section) => section.title),
        search,
      ).toEqual(expected);
  });
});

describe("the guide's money steps", () => {
  // The invoice screen's own buttons, as the guide quotes them.
  it.each([
    ['en', (label: string) => `"${label}"`],
    ['ar', (label: string) => `«${label}»`],
  ] as const)('in %s correct an issued invoice with its Correct button', (language, quoted) => {
    const billing = (invoiceTexts[language] as { billing: Record<string, string> }).billing;
    const money = HELP_GUIDES[language].audiences.reception.sections[4].steps.join(' ');
    expect(money).toContain(quoted(billing.issue));
    expect(money).toContain(quoted(billing.correct));
    // Correcting voids the invoice itself: the guide does not send staff to the void button for it.
    expect(money).not.toContain(quoted(billing.void));
  });
});

describe('help page', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('help_open_pdf', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('shows the guide of the interface language and opens its PDF', async () => {
    for (const language of ['en', 'ar'] as const) {
      const view = renderScreen(<HelpScreen />, { language });
      const guide = HELP_GUIDES[language];
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(
        language === 'en' ? 'User guide' : 'دليل الاستخدام',
      );
      expect(screen.getByText(guide.subtitle)).toBeTruthy();
      expect(titles()).toEqual(sectionTitles(language, 'reception'));
      const first = guide.audiences.reception.sections[0]!;
      const steps = screen.getByRole('region', { name: first.title }).querySelectorAll('ol > li');
      expect([...steps].map((step) => step.textContent)).toEqual(first.steps);
      fireEvent.click(screen.getByRole('button', { name: language === 'en' ? 'Open the PDF guide' : 'فتح دليل PDF' }));
      await waitFor(() => expect(bridge.calls.at(-1)).toEqual({ command: 'help_open_pdf', args: { lang: language } }));
      view.unmount();
    }
  });

  it('narrows the sections by the search and keeps it across tabs', () => {
    renderScreen(<HelpScreen />, { language: 'en' });
    const search = screen.getByRole('searchbox', { name: 'Search the guide' });
    fireEvent.change(search, { target: { value: '   ' } });
    expect(titles()).toEqual(sectionTitles('en', 'reception'));
    fireEvent.change(search, { target: { value: 'WALK-IN' } });
    expect(titles()).toEqual(['When the patient arrives']);
    expect(screen.getByRole('region', { name: 'When the patient arrives' }).querySelectorAll('li')).toHaveLength(4);
    fireEvent.change(search, { target: { value: 'zebra' } });
    expect(titles()).toEqual([]);
    fireEvent.change(search, { target: { value: 'addendum' } });
    expect(titles()).toEqual([]);
    fireEvent.click(screen.getByRole('tab', { name: 'Doctors' }));
    expect(screen.getByRole('tab', { name: 'Doctors' }).getAttribute('aria-selected')).toBe('true');
    expect((search as HTMLInputElement).value).toBe('addendum');
    expect(titles()).toEqual(['Notes']);
  });

  it('stays as it was when the guide cannot be opened', async () => {
    bridge.answer('help_open_pdf', { error: { code: 'help_missing', message: '' } });
    renderScreen(<HelpScreen />, { language: 'en' });
    fireEvent.click(screen.getByRole('button', { name: 'Open the PDF guide' }));
    await waitFor(() => expect(bridge.count('help_open_pdf')).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(titles()).toEqual(sectionTitles('en', 'reception'));
  });
});
