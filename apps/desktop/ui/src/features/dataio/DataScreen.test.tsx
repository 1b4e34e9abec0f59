import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeAnswer, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { emitNative } from '../../test/setup';
import { DataScreen } from './DataScreen';
import { flattenLabels } from './labels';
import { patientsSheet, reimportPreview as preview } from '../../test/dataio_fixtures';
import type { ExportAnswer } from './types';

const EXPORTED: ExportAnswer = {
  fileName: 'quillora-export-20250131-2105.xlsx',
  summary: {
    sheets: [
      { key: 'patients', rows: 1200 },
      { key: 'settings', rows: 9 },
    ],
    totalRows: 1209,
  },
};

// Holds a command's answer back until the test lets it go.
function held(bridge: FakeBridge, command: string): (answer: FakeAnswer) => void {
  let release: (answer: FakeAnswer) => void = () => undefined;
  bridge.answer(command, () => new Promise<FakeAnswer>((resolve) => (release = resolve)));
  return (answer) => release(answer);
}

describe('label maps', () => {
  it('flatten nested texts under the prefix and leave out anything else', () => {
    expect(
      flattenLabels('xl', {
        sheet: { patients: 'Patients' },
        col: { patients: { name_ar: 'Name', width: 12 } },
        list: ['x'],
      }),
    ).toEqual({
      'xl.sheet.patients': 'Patients',
      'xl.col.patients.name_ar': 'Name',
    });
  });
});

describe('data screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const show = (language: 'ar' | 'en' = 'en') => renderScreen(<DataScreen />, { language });
  const click = async (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));
  const tab = async (name: string) => act(async () => fireEvent.click(screen.getByRole('tab', { name })));
  const argsOf = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.args);

  describe('export pane', () => {
    it('sends the Arabic sheet and column titles right to left, and English ones left to right', async () => {
      bridge.answer('export_run', { ok: null });
      const { i18n } = show('ar');
      await click('تصدير إلى إكسل…');
      await act(async () => i18n.changeLanguage('en'));
      await click('Export to Excel…');
      const [arabic, english] = argsOf('export_run');
      expect(arabic).toMatchObject({ rtl: true, title: 'حفظ ملف إكسل' });
      expect(arabic.labels).toMatchObject({
        'xl.sheet.patients': 'المرضى',
        'xl.col.patients.file_number': 'رقم الملف',
        'xl.col.settings.value': 'القيمة',
      });
      expect(english).toMatchObject({ rtl: false, title: 'Save the Excel export' });
      expect(english.labels).toMatchObject({
        'xl.sheet.performed': 'Performed procedures',
        'xl.col.appointments.walkin_phone': 'Phone (no file)',
      });
      expect(Object.keys(english.labels as object).every((key) => /^xl\.(sheet|col)\./.test(key))).toBe(true);
      await act(async () => i18n.changeLanguage('ar'));
    });

    it('shows the saved file and its rows per sheet, keeps them when the next dialog is cancelled, and shows a failure', async () => {
      const answers: FakeAnswer[] = [
        { ok: EXPORTED },
        { ok: null },
        { error: { code: 'file_exists', message: 'validation failed: file_exists' } },
      ];
      bridge.answer('export_run', () => answers.shift()!);
      show();
      await click('Export to Excel…');
      expect(screen.getByText('Saved quillora-export-20250131-2105.xlsx with 1,209 rows.')).toBeTruthy();
      const lines = within(screen.getByTestId('export-sheets'))
        .getAllByRole('listitem')
        .map((line) => line.textContent);
      expect(lines).toEqual(['Patients1,200', 'Settings9']);
      await click('Export to Excel…');
      expect(screen.getByText('Saved quillora-export-20250131-2105.xlsx with 1,209 rows.')).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
      await click('Export to Excel…');
      expect(screen.getByRole('alert').textContent).toBe(
        'A file with this name and the .xlsx extension already exists. Choose that file in the dialog to replace it, or type another name.',
      );
      expect(screen.getByTestId('export-sheets')).toBeTruthy();
    });

    it('shows the bar only while exporting with a known total, starting the next run at the last pair', async () => {
      let release = held(bridge, 'export_run');
      show();
      await click('Export to Excel…');
      const button = screen.getByRole('button', { name: 'Exporting…' }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      expect(screen.queryByRole('progressbar')).toBeNull();
      await act(async () => emitNative('job-progress', { job: 'reimport', done: 1, total: 13 }));
      expect(screen.queryByRole('progressbar')).toBeNull();
      await act(async () => emitNative('job-progress', { job: 'export', done: 0, total: 0 }));
      expect(screen.queryByRole('progressbar')).toBeNull();
      await act(async () => emitNative('job-progress', { job: 'export', done: 7, total: 14 }));
      expect(screen.getByRole('progressbar').getAttribute('value')).toBe('7');
      await act(async () => release({ ok: EXPORTED }));
      expect(screen.queryByRole('progressbar')).toBeNull();
      release = held(bridge, 'export_run');
      await click('Export to Excel…');
      const bar = screen.getByRole('progressbar');
      expect([bar.getAttribute('value'), bar.getAttribute('max')]).toEqual(['7', '14']);
      await act(async () => release({ ok: null }));
    });
  });

  describe('re-import pane', () => {
    const open = async (answer: FakeAnswer | (() => FakeAnswer)) => {
      bridge.answer('reimport_pick', answer);
      show();
      await tab('Re-import an export');
      await click('Choose an exported file…');
    };
    const applyButton = () => screen.getByRole('button', { name: 'Apply these changes' }) as HTMLButtonElement;

    it.each([
      {
        name: 'nothing to change',
        shown: preview({ create: 0, update: 0 }),
        enabled: false,
        nothing: true,
        blocked: null,
      },
      { name: 'changes to write', shown: preview(), enabled: true, nothing: false, blocked: null },
      {
        name: 'a blocked preview',
        shown: preview({ create: 5 }),
        enabled: false,
        nothing: false,
        blocked: 'New patient files can only be created on the device that issues file numbers.',
      },
      {
        name: 'errors only',
        shown: preview({ create: 0, update: 0, errors: 3 }),
        enabled: false,
        nothing: false,
        blocked: null,
      },
    ])('$name: apply enabled $enabled, "nothing" shown $nothing', async ({ shown, enabled, nothing, blocked }) => {
      await open({ ok: blocked ? { ...shown, blocked: 'not_issuer' } : shown });
      expect(argsOf('reimport_pick')).toEqual([{ title: 'Choose an exported Excel file' }]);
      expect(applyButton().disabled).toBe(!enabled);
      expect(screen.queryByText('Nothing to change: the file matches the data.') !== null).toBe(nothing);
      const alert = screen.queryByRole('alert');
      expect(alert?.textContent ?? null).toBe(blocked);
    });

    it('shows the file, the counts per sheet and each problem through its text, its error text or its code', async () => {
      await open({
        ok: preview({
          errors: 3,
          sheets: [patientsSheet({ errors: 3 })],
          issues: [
            { sheet: 'patients', row: 12, code: 'import_duplicate_id', column: null },
            { sheet: 'patients', row: 14, code: 'import_cancelled', column: null },
            { sheet: 'catalog', row: 3, code: 'weird_code', column: 'price' },
            { sheet: 'patients', row: 15, code: 'changed_since_export', column: 'phones,notes' },
          ],
        }),
      });
      expect(within(screen.getByTestId('reimport-preview')).getByRole('status').textContent).toBe('clinic.xlsx');
      expect(
        screen
          .getByText('Will create 1, update 2, skip 42; 3 with errors')
          .closest('[data-tone]')
          ?.getAttribute('data-tone'),
      ).toBe('warning');
      const row = screen.getByRole('row', { name: /Patients/ });
      expect(
        within(row)
          .getAllByRole('cell')
          .map((cell) => cell.textContent),
      ).toEqual(['Patients', '1', '2', '30', '0', '0', '3']);
      expect(within(row).getAllByRole('cell')[6].querySelector('.text-red-700')).toBeTruthy();
      expect(screen.getByText('Problems (first 4)')).toBeTruthy();
      const issues = within(screen.getByTestId('reimport-issues'))
        .getAllByRole('listitem')
        .map((line) => line.textContent);
      expect(issues).toEqual([
        'PatientsRow 12This id appears twice in the file',
        'PatientsRow 14The import was stopped; nothing was changed.',
        'Procedure catalogRow 3Priceweird_code',
        'PatientsRow 15Phones, NotesChanged here after this file was exported, so it was kept as it is here',
      ]);
      expect(screen.getByText('Rows with errors are skipped; fix them in the file and import again.')).toBeTruthy();
    });

    // A text too long names its limit in words that agree with it; an
    // unreadable price is worded as a price.
    it.each([
      {
        language: 'en',
        lines: [
          'PatientsRow 4That text is too long: at most 32767 characters.',
          'Procedure catalogRow 3PricePrice is not valid',
          'ChairsRow 2That text is too long: at most 200 characters.',
        ],
      },
      {
        language: 'ar',
        lines: [
          'المرضىالصف 4النص طويل جدًا: حتى 32767 حرفًا.',
          'كتالوج الإجراءاتالصف 3السعرالسعر غير صالح',
          'الكراسيالصف 2النص طويل جدًا: حتى 200 حرف.',
        ],
      },
    ] as const)(
      'words a too-long text with its limit and an unreadable price in $language',
      async ({ language, lines }) => {
        bridge.answer('reimport_pick', {
          ok: preview({
            errors: 3,
            issues: [
              { sheet: 'patients', row: 4, code: 'text_too_long', column: null, limit: 32_767 },
              { sheet: 'catalog', row: 3, code: 'invalid_price', column: 'price' },
              { sheet: 'chairs', row: 2, code: 'text_too_long', column: null, limit: 200 },
            ],
          }),
        });
        show(language);
        await tab(language === 'en' ? 'Re-import an export' : 'إعادة استيراد ملف مصدَّر');
        await click(language === 'en' ? 'Choose an exported file…' : 'اختيار ملف مصدَّر…');
        const issues = within(await screen.findByTestId('reimport-issues'))
          .getAllByRole('listitem')
          .map((line) => line.textContent);
        expect(issues).toEqual(lines);
      },
    );

    it.each([
      ['rows not synced here yet alone', 2, 0, true, false],
      ['a fault of the file alone', 0, 1, false, true],
      ['both', 2, 1, true, true],
    ])('counts %s apart, and asks to mend the file only for its faults', async (_, notHere, errors, waits, mend) => {
      const issues = [
        ...Array.from({ length: notHere }, (_, i) => ({
          sheet: 'patients',
          row: 9 + i,
          code: 'import_unknown_id',
          column: null,
        })),
        ...Array.from({ length: errors }, () => ({
          sheet: 'patients',
          row: 20,
          code: 'import_duplicate_id',
          column: null,
        })),
      ];
      await open({
        ok: preview({
          errors,
          notHere,
          sheets: [patientsSheet({ update: 0, unchanged: 0, errors, notHere })],
          issues,
        }),
      });
      expect(screen.getByText(`Will create 1, update 2, skip 42; ${errors} with errors`)).toBeTruthy();
      const row = screen.getByRole('row', { name: /Patients/ });
      expect(
        within(row)
          .getAllByRole('cell')
          .map((cell) => cell.textContent)
          .slice(5),
      ).toEqual([String(notHere), String(errors)]);
      const count = screen.queryByText(`Not on this computer yet, skipped: ${notHere}`);
      const notWrong = screen.queryByText(/^Some rows are records this computer does not have yet/);
      const mendIt = screen.queryByText('Rows with errors are skipped; fix them in the file and import again.');
      expect([Boolean(count), Boolean(notWrong), Boolean(mendIt)]).toEqual([waits, waits, mend]);
      // The file is not blamed before it is told what is not its fault.
      if (notWrong && mendIt)
        expect(notWrong.compareDocumentPosition(mendIt) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
      if (waits)
        expect(within(screen.getByTestId('reimport-issues')).getAllByRole('listitem')[0].textContent).toBe(
          'PatientsRow 9Not on this computer yet (not synced here)',
        );
    });

    it('counts the rows changed here after the export apart from the errors, and names the sheet table', async () => {
      await open({
        ok: preview({
          kept: 1,
          issues: [{ sheet: 'patients', row: 15, code: 'changed_since_export', column: 'notes' }],
        }),
      });
      expect(screen.getByText('Will create 1, update 2, skip 42; 0 with errors')).toBeTruthy();
      expect(screen.getByText('Changed in the program after the export: 1. They stay as they are here.')).toBeTruthy();
      expect(screen.queryByText(/fix them in the file/)).toBeNull();
      expect(screen.getByRole('table', { name: 'Rows per sheet' })).toBeTruthy();
    });

    it('names the computer that gives out the numbers when new rows wait for it', async () => {
      bridge.answer('issuer_overview', {
        ok: {
          status: {
            issuerDeviceId: 'dev-r',
            isIssuer: false,
            lastIssued: 9,
            next: 10,
            handoffToDeviceId: null,
            epoch: 1,
          },
          devices: [
            {
              id: 'dev-r',
              name: 'Reception',
              isThisDevice: false,
              status: 'active',
              lastSeenAt: null,
              appVersion: null,
              joinedAt: 1,
            },
          ],
          takeoverGap: 50,
          cloudAvailable: false,
          highestNumberSeen: null,
        },
      });
      await open({ ok: preview({ create: 5, blocked: 'not_issuer' }) });
      expect(
        await screen.findByText(/^New rows can only be created on Reception, the computer that gives out file numbers/),
      ).toBeTruthy();
    });

    it('asks before applying: cancelling calls nothing, confirming applies and shows the done line', async () => {
      await open({ ok: preview() });
      await act(async () => fireEvent.click(applyButton()));
      const question = screen.getByRole('dialog');
      expect(question.textContent).toContain('Will create 1, update 2, skip 42; 0 with errors');
      expect(
        (screen.getByRole('button', { name: 'Choose an exported file…', hidden: true }) as HTMLButtonElement).disabled,
      ).toBe(true);
      await act(async () => fireEvent.click(within(question).getByRole('button', { name: 'Cancel' })));
      expect(bridge.count('reimport_apply')).toBe(0);
      expect(applyButton().disabled).toBe(false);
      const release = held(bridge, 'reimport_apply');
      await act(async () => fireEvent.click(applyButton()));
      await act(async () =>
        fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Apply these changes' })),
      );
      expect(screen.getByRole('button', { name: 'Applying…' })).toBeTruthy();
      await act(async () => release({ ok: { created: 1, updated: 2 } }));
      expect(screen.getByText('Done: 1 created, 2 updated.')).toBeTruthy();
      expect(screen.queryByTestId('reimport-preview')).toBeNull();
      // The apply button left with the preview; the pick button under the done line has the focus.
      await waitFor(() =>
        expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Choose an exported file…' })),
      );
    });

    it('keeps the preview when the apply fails and shows the error', async () => {
      await open({ ok: preview() });
      bridge.answer('reimport_apply', {
        error: { code: 'import_not_analyzed', message: 'validation failed: import_not_analyzed' },
      });
      await act(async () => fireEvent.click(applyButton()));
      await act(async () =>
        fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Apply these changes' })),
      );
      expect(screen.getByRole('alert').textContent).toBe('Choose a file and check it first.');
      expect(screen.getByTestId('reimport-preview')).toBeTruthy();
      await waitFor(() => expect(document.activeElement).toBe(applyButton()));
    });

    it('clears the preview when the next dialog is cancelled, and keeps it as the previous file when the pick fails', async () => {
      const failed: FakeAnswer = {
        error: { code: 'import_other_clinic', message: 'validation failed: import_other_clinic' },
      };
      const answers: FakeAnswer[] = [{ ok: preview() }, failed, { ok: preview() }, failed, { ok: null }];
      await open(() => answers.shift()!);
      await click('Choose an exported file…');
      expect(screen.getByRole('alert').textContent).toBe('This export belongs to a different clinic.');
      // The preview kept is the earlier file's, and says so.
      const fileLine = () => within(screen.getByTestId('reimport-preview')).getByRole('status').textContent;
      expect(fileLine()).toBe('Previous file: \u2066clinic.xlsx\u2069');
      await click('Choose an exported file…');
      expect(fileLine()).toBe('clinic.xlsx');
      await click('Choose an exported file…');
      await click('Choose an exported file…');
      expect(screen.queryByTestId('reimport-preview')).toBeNull();
      expect(screen.queryByRole('alert')).toBeNull();
    });

    it('the cancel button ends the native session; leaving the tab only drops the preview on screen', async () => {
      await open({ ok: preview() });
      bridge.answer('import_cancel', { ok: null });
      await tab('Export to Excel');
      await tab('Re-import an export');
      expect(screen.queryByTestId('reimport-preview')).toBeNull();
      expect(bridge.count('import_cancel')).toBe(0);
      await click('Choose an exported file…');
      await click('Cancel');
      expect(screen.queryByTestId('reimport-preview')).toBeNull();
      await waitFor(() => expect(argsOf('import_cancel')).toEqual([{}]));
    });
  });

  it('opens on the export tab; the migration tab holds the wizard', async () => {
    show();
    expect(screen.getAllByRole('tab').map((item) => [item.textContent, item.getAttribute('aria-selected')])).toEqual([
      ['Export to Excel', 'true'],
      ['Re-import an export', 'false'],
      ['Import from another system', 'false'],
    ]);
    await tab('Import from another system');
    expect(screen.queryByRole('button', { name: 'Export to Excel…' })).toBeNull();
    expect(screen.getByRole('tabpanel').getAttribute('data-tab')).toBe('migrate');
    expect(screen.getByRole('button', { name: 'Choose a file…' })).toBeTruthy();
  });
});
