import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeAnswer, type FakeBridge } from '../../../test/fake_bridge';
import { InRouter } from '../../../test/in_router';
import { renderScreen } from '../../../test/render_screen';
import { emitNative } from '../../../test/setup';
import { invalidateAfterDataChange } from '../../../lib/cache/live_refresh';
import { initTranslations } from '../../../lib/i18n/translations';
import { reportLabels } from '../labels';
import { numberOfTyping } from '../../../shared/forms/fields';
import { assignColumn, headerRowOf, minutesOf } from './mapping';
import { DataScreen } from '../DataScreen';
import type { ReimportPreview } from '../types';
import { MigrateWizard } from './MigrateWizard';
import { leftToRight } from './SampleTable';
import { canImport, duplicateText, pageRange } from './review';
import {
  duplicateHint as hint,
  importMapping as mapping,
  migrationSummary as summary,
  pickResult as picked,
  rowView as row,
  sheetView as view,
} from '../../../test/dataio_fixtures';
import type { MigrationSummary, PickResult, RowView } from './types';

describe('matching rules', () => {
  it.each([
    {
      name: 'phone1 takes the column phone2 holds',
      field: 'phone1',
      column: 1,
      fields: [
        ['name', 0],
        ['dob', 2],
        ['phone1', 1],
      ],
    },
    {
      name: 'a field moves to another column',
      field: 'name',
      column: 3,
      fields: [
        ['phone2', 1],
        ['dob', 2],
        ['name', 3],
      ],
    },
    {
      name: 'a field is no longer imported',
      field: 'dob',
      column: -1,
      fields: [
        ['name', 0],
        ['phone2', 1],
      ],
    },
    {
      name: 'not importing a field that has no column changes nothing',
      field: 'notes',
      column: -1,
      fields: [
        ['name', 0],
        ['phone2', 1],
        ['dob', 2],
      ],
    },
  ] as const)('$name', ({ field, column, fields }) => {
    expect(assignColumn(mapping(), field, column).fields.map((entry) => [entry.field, entry.column])).toEqual(fields);
  });

  it.each([
    ['3', 2],
    ['1', 0],
    ['0', 0],
    ['', 0],
    ['-4', 0],
    ['٥', 4],
    ['۱۲', 11],
    ['x', 0],
  ])('the header row field reading %j asks for row %i', (typed, asked) => {
    expect(headerRowOf(numberOfTyping(typed))).toBe(asked);
  });

  it.each([
    ['45', 45],
    ['٤٥', 45],
    ['۹۰', 90],
    ['', 0],
    ['-5', 0],
  ])('the appointment length field reading %j gives %i minutes', (typed, minutes) => {
    expect(minutesOf(numberOfTyping(typed))).toBe(minutes);
  });
});

describe('sample cells', () => {
  it.each([
    ['1985-03-14', true],
    ['01001234567', true],
    ['Ahmed Ali', true],
    ['١٩٨٥', true],
    ['منى أحمد', false],
    ['Mona منى', false],
    ['', false],
  ])('%j is laid out left to right: %s', (text, ltr) => {
    expect(leftToRight(text)).toBe(ltr);
  });
});

describe('review rules', () => {
  const t = initTranslations('en').t;

  it.each([
    { name: 'no hint', shown: null, text: null },
    {
      name: 'a row of the same file, whatever else',
      shown: hint({ inFileRow: 4, strong: true, reasons: [{ kind: 'phone' }] }),
      text: 'Same as row 4 of the file',
    },
    {
      name: 'a strong match',
      shown: hint({ strong: true, reasons: [{ kind: 'phone' }] }),
      text: 'Existing file 7: منى',
    },
    {
      name: 'a weak match by phone',
      shown: hint({ reasons: [{ kind: 'name' }, { kind: 'phone' }] }),
      text: 'Same phone as file 7 (منى) but a different name: imported and flagged for review',
    },
    { name: 'a weak match by name', shown: hint({ reasons: [{ kind: 'name' }] }), text: 'Similar to file 7: منى' },
    {
      name: 'the English name when the Arabic one is empty',
      shown: hint({ existing: { id: 'p', fileNumber: 9, nameAr: '', nameEn: 'Mona' } }),
      text: 'Similar to file 9: Mona',
    },
    {
      name: 'a patient without file number or name',
      shown: hint({ strong: true, existing: { id: 'p', fileNumber: null, nameAr: null, nameEn: null } }),
      text: 'Existing file : ',
    },
  ])('duplicate text: $name', ({ shown, text }) => {
    expect(duplicateText(t, shown)).toBe(text);
  });

  it.each([
    { offset: 0, total: 0, range: { from: 0, to: 0, total: 0 } },
    { offset: 0, total: 7, range: { from: 1, to: 7, total: 7 } },
    { offset: 50, total: 120, range: { from: 51, to: 100, total: 120 } },
    { offset: 100, total: 120, range: { from: 101, to: 120, total: 120 } },
  ])('pager range at $offset of $total', ({ offset, total, range }) => {
    expect(pageRange(offset, total)).toEqual(range);
  });

  const outlier = [{ row: 3, number: 90000, nextHighest: 120 }];
  it.each([
    { name: 'rows to write', shown: summary(), keep: true, busy: false, enabled: true },
    { name: 'only merges', shown: summary({ create: 0, merge: 3 }), keep: true, busy: false, enabled: true },
    { name: 'busy', shown: summary(), keep: true, busy: true, enabled: false },
    { name: 'blocked', shown: summary({ blocked: 'import_needs_doctor' }), keep: true, busy: false, enabled: false },
    {
      name: 'nothing to write',
      shown: summary({ create: 0, merge: 0, skip: 2 }),
      keep: true,
      busy: false,
      enabled: false,
    },
    {
      name: 'outliers not confirmed',
      shown: summary({ numberOutliers: outlier }),
      keep: true,
      busy: false,
      enabled: false,
    },
    {
      name: 'outliers confirmed',
      shown: summary({ numberOutliers: outlier, numbersConfirmed: true }),
      keep: true,
      busy: false,
      enabled: true,
    },
    {
      name: 'outliers with new numbers',
      shown: summary({ numberOutliers: outlier }),
      keep: false,
      busy: false,
      enabled: true,
    },
  ])('import button: $name', ({ shown, keep, busy, enabled }) => {
    expect(canImport(shown, mapping({ keepOldNumbers: keep }), busy)).toBe(enabled);
  });

  it('report labels move the issue texts, the report words and the actions under "import."', () => {
    const labels = reportLabels(initTranslations('ar'));
    expect(labels).toMatchObject({
      'import.issue.name_required': 'بدون اسم',
      'import.report.sheet': 'تقرير الاستيراد',
      'import.report.row': 'الصف',
      'import.report.sameAsRow': 'مثل الصف',
      'import.act.merge': 'دمج',
      // The one limit a migrated row can break, in words that agree with it.
      'import.issue.text_too_long': 'النص طويل جدًا: حتى 32767 حرفًا.',
    });
    expect(Object.keys(labels).every((key) => /^import\.(issue|report|act)\.\w+$/.test(key))).toBe(true);
    expect(
      Object.keys(labels)
        .filter((key) => key.startsWith('import.act.'))
        .sort(),
    ).toEqual(['import.act.create', 'import.act.merge', 'import.act.skip']);
    expect(Object.keys(labels).filter((key) => key.startsWith('import.report.'))).toHaveLength(11);
  });
});

describe('migration wizard', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('migrate_templates', { ok: [] });
    bridge.answer('import_cancel', { ok: null });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  let shown: ReturnType<typeof renderScreen>;
  // In a router, for the links the wizard shows.
  let routed = false;
  beforeEach(() => {
    routed = false;
  });
  const wizard = () => <MigrateWizard />;
  const show = (language: 'ar' | 'en' = 'en') =>
    (shown = renderScreen(
      routed ? <InRouter href="/data" routes={[{ path: '/data', component: wizard }]} /> : wizard(),
      { language },
    ));
  const click = async (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));
  const argsOf = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.args);
  const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
  const choose = async (label: string, value: string) =>
    act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));

  const openFile = async (answer: PickResult = picked()) => {
    bridge.answer('migrate_pick', { ok: answer });
    show();
    if (routed) await screen.findByRole('button', { name: 'Choose a file…' });
    await click('Choose a file…');
  };
  const toMap = async (answer: PickResult = picked()) => {
    await openFile(answer);
    await click('Next');
  };
  const toReview = async (answer: MigrationSummary = summary(), rows: RowView[] = [row()]) => {
    bridge.answer('migrate_rows', { ok: { rows, total: rows.length } });
    bridge.answer('migrate_analyze', { ok: answer });
    await toMap();
    await click('Check the data');
    await screen.findByText('Review before importing');
  };

  describe('file step', () => {
    it('shows the file, its sheets with their row counts and the sample; a cancelled pick keeps it', async () => {
      const answers: FakeAnswer[] = [{ ok: picked() }, { ok: null }];
      bridge.answer('migrate_pick', () => answers.shift()!);
      show();
      await click('Choose a file…');
      expect(argsOf('migrate_pick')).toEqual([{ title: 'Choose the file to import' }]);
      expect(screen.getByText('old-clinic.xlsx')).toBeTruthy();
      const sheet = screen.getByLabelText('Sheet') as HTMLSelectElement;
      expect([...sheet.options].map((option) => option.textContent)).toEqual(['Patients (2)', 'Old (1,200)']);
      expect(screen.getByText('2 data rows')).toBeTruthy();
      const headers = within(screen.getByTestId('migrate-sample'))
        .getAllByRole('columnheader')
        .map((cell) => cell.textContent);
      expect(headers).toEqual(['Patient', 'Mobile', 'Birth', '#4']);
      // Many columns scroll sideways; the values read left to right keep their order.
      expect(screen.getByTestId('migrate-sample').parentElement!.className).toContain('overflow-x-auto');
      expect(within(screen.getByTestId('migrate-sample')).getByText('3/4/1990').getAttribute('dir')).toBe('ltr');
      await click('Choose a file…');
      expect(screen.getByText('old-clinic.xlsx')).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
    });

    it('has no sheet choice for one sheet, and no next step for a sheet without data rows', async () => {
      await openFile(picked({ sheets: [{ index: 0, name: 'Only', rows: 0 }] }, view({ rows: 0, sample: [] })));
      expect(screen.queryByLabelText('Sheet')).toBeNull();
      expect(button('Next').disabled).toBe(true);
    });

    it('asks for the chosen sheet with a guessed header row, and for the typed header row less one', async () => {
      await openFile();
      bridge.answer('migrate_select_sheet', (args) => ({
        ok: view({ sheet: Number(args.sheet), mapping: mapping({ headerRow: Number(args.headerRow ?? 4) }) }),
      }));
      await choose('Sheet', '1');
      expect((screen.getByLabelText('Header row') as HTMLInputElement).value).toBe('5');
      for (const typed of ['3', '0', '', '٥', '۷']) await choose('Header row', typed);
      // Digits typed on an Arabic or Persian keyboard stay in the field.
      expect((screen.getByLabelText('Header row') as HTMLInputElement).value).toBe('۷');
      expect(argsOf('migrate_select_sheet')).toEqual([
        { sheet: 1, headerRow: null },
        { sheet: 1, headerRow: 2 },
        { sheet: 1, headerRow: 0 },
        { sheet: 1, headerRow: 0 },
        { sheet: 1, headerRow: 4 },
        { sheet: 1, headerRow: 6 },
      ]);
    });

    it('shows a failed pick in the wizard and stays on the file step, without the file chosen before', async () => {
      const answers: FakeAnswer[] = [
        { ok: picked() },
        { error: { code: 'xl_password_protected', message: 'validation failed: xl_password_protected' } },
      ];
      bridge.answer('migrate_pick', () => answers.shift()!);
      show();
      await click('Choose a file…');
      expect(screen.getByText('old-clinic.xlsx')).toBeTruthy();
      await click('Choose a file…');
      expect(screen.getByRole('alert').textContent).toContain('This file is password protected.');
      expect(screen.getByRole('listitem', { current: 'step' }).textContent).toContain('File');
      expect(screen.queryByText('old-clinic.xlsx')).toBeNull();
      expect(screen.queryByTestId('migrate-sample')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Next' })).toBeNull();
    });
  });

  describe('map step', () => {
    it("shows the guessed fields as badges, and phone1 taking phone2's column leaves phone2 not imported", async () => {
      await toMap();
      expect(bridge.count('migrate_templates')).toBe(1);
      const badges = () =>
        within(screen.getByTestId('migrate-sample'))
          .getAllByRole('columnheader')
          .map((cell) => cell.textContent);
      expect(badges()).toEqual(['PatientFull name', 'MobileSecond phone', 'BirthDate of birth', '#4']);
      await choose('Phone', '1');
      expect((screen.getByLabelText('Phone') as HTMLSelectElement).value).toBe('1');
      expect((screen.getByLabelText('Second phone') as HTMLSelectElement).value).toBe('-1');
      expect(badges()[1]).toBe('MobilePhone');
    });

    it('previews the first sample date through the cache: "?" while waiting and for no date', async () => {
      const answers = new Map<string, ReturnType<typeof held>>();
      bridge.answer('migrate_preview_date', (args) => {
        const reply = held();
        answers.set(String(args.order), reply);
        return reply.answer();
      });
      await toMap();
      const preview = () => screen.getByTestId('migrate-date-preview').textContent!.replace(/[\u2066\u2069]/g, '');
      expect(preview()).toBe('A date such as 3/4/1990 is read as ?');
      await act(async () => answers.get('auto')!.release({ ok: '1990-04-03' }));
      await waitFor(() => expect(preview()).toBe('A date such as 3/4/1990 is read as 1990-04-03'));
      await choose('Date format', 'ymd');
      expect(preview()).toBe('A date such as 3/4/1990 is read as ?');
      await act(async () => answers.get('ymd')!.release({ ok: null }));
      await waitFor(() => expect(screen.getByTestId('migrate-date-preview').dataset.answered).toBe('true'));
      expect(preview()).toBe('A date such as 3/4/1990 is read as ?');
      await choose('Date format', 'auto');
      expect(preview()).toBe('A date such as 3/4/1990 is read as 1990-04-03');
      expect(argsOf('migrate_preview_date')).toEqual([
        { order: 'auto', text: '3/4/1990' },
        { order: 'ymd', text: '3/4/1990' },
        { order: 'auto', text: '3/4/1990' },
      ]);
    });

    it('keeps the sample and the read date left to right beside the Arabic words', async () => {
      // After an Arabic word the bidi rules read "1990-04-03" as Arabic digits
      // and would show it as 03-04-1990; each value stands in its own isolate.
      bridge.answer('migrate_preview_date', { ok: '1990-04-03' });
      bridge.answer('migrate_pick', { ok: picked() });
      show('ar');
      await click('اختيار ملف…');
      await click('التالي');
      await waitFor(() => expect(screen.getByTestId('migrate-date-preview').dataset.answered).toBe('true'));
      expect(screen.getByTestId('migrate-date-preview').textContent).toBe(
        'التاريخ \u20663/4/1990\u2069 يُقرأ \u20661990-04-03\u2069',
      );
    });

    it('shows the appointment controls only while the appointment date is matched, keeping their values', async () => {
      bridge.answer('doctors_list', { ok: [{ id: 'd1', nameAr: 'د. سامي', nameEn: 'Dr Sami' }] });
      bridge.answer('chairs_list', { ok: [{ id: 'c1', nameAr: 'كرسي ١', nameEn: 'Chair 1' }] });
      bridge.answer('migrate_analyze', {
        error: { code: 'import_needs_doctor', message: 'validation failed: import_needs_doctor' },
      });
      await toMap();
      expect(screen.queryByLabelText('Doctor for imported appointments')).toBeNull();
      await choose('Appointment date', '3');
      await screen.findByRole('option', { name: 'Dr Sami' });
      expect(argsOf('doctors_list')).toEqual([{ includeInactive: false }]);
      await choose('Doctor for imported appointments', 'd1');
      await screen.findByRole('option', { name: 'Chair 1' });
      await choose('Chair', 'c1');
      await choose('Appointment length (minutes)', '٤٥');
      await choose('Appointment date', '-1');
      expect(screen.queryByLabelText('Chair')).toBeNull();
      await click('Check the data');
      expect(argsOf('migrate_analyze')[0].mapping).toMatchObject({ doctorId: 'd1', chairId: 'c1', apptMinutes: 45 });
      expect(screen.getByRole('alert').textContent).toBe('Choose the doctor for the imported appointments.');
      expect(screen.getByText('Match the columns')).toBeTruthy();
    });

    it('warns and keeps the check disabled without a name column', async () => {
      await toMap();
      await choose('Full name', '-1');
      expect(screen.getByText('Match at least one name column.')).toBeTruthy();
      expect(button('Check the data').disabled).toBe(true);
      await choose('Name (English)', '0');
      expect(screen.queryByText('Match at least one name column.')).toBeNull();
      expect(button('Check the data').disabled).toBe(false);
    });

    it('checks with the working mapping, showing the count and the bar of the analysis', async () => {
      const reply = held();
      bridge.answer('migrate_analyze', reply.answer);
      bridge.answer('migrate_rows', { ok: { rows: [], total: 0 } });
      await toMap();
      await choose('Phone', '1');
      button('Check the data').focus();
      await click('Check the data');
      await act(async () => emitNative('job-progress', { job: 'migrate-analyze', done: 1200, total: 30000 }));
      // Busy, it keeps the focus it had and takes no press.
      expect(button('Checking 1,200 of 30,000…').getAttribute('aria-disabled')).toBe('true');
      expect(document.activeElement).toBe(button('Checking 1,200 of 30,000…'));
      expect(button('Back').disabled).toBe(true);
      expect(screen.getByRole('progressbar').getAttribute('max')).toBe('30000');
      await act(async () => reply.release({ ok: summary() }));
      // The check's button went with its step: the new step's caption has the focus.
      await waitFor(() => expect(document.activeElement?.getAttribute('aria-current')).toBe('step'));
      expect(document.activeElement?.textContent).toContain('Review');
      expect(argsOf('migrate_analyze')[0].mapping).toMatchObject({
        fields: [
          { field: 'name', column: 0 },
          { field: 'dob', column: 2 },
          { field: 'phone1', column: 1 },
        ],
      });
      expect(screen.getByText('Review before importing')).toBeTruthy();
    });

    it('saves, applies and deletes saved mappings, showing a failed save in its box', async () => {
      bridge.answer('migrate_template_save', (args) =>
        String(args.name).trim()
          ? { ok: [{ name: args.name }] }
          : { error: { code: 'invalid_template_name', message: 'validation failed: invalid_template_name' } },
      );
      bridge.answer('migrate_template_apply', { ok: mapping({ fields: [{ field: 'nameEn', column: 3 }] }) });
      bridge.answer('migrate_template_delete', { ok: [] });
      await toMap();
      await click('Save mapping');
      expect(screen.getByRole('alert').textContent).toBe('Give the mapping a short name.');
      await act(async () =>
        fireEvent.change(screen.getByPlaceholderText('Name for this mapping'), { target: { value: 'Old clinic' } }),
      );
      await click('Save mapping');
      expect(screen.queryByRole('alert')).toBeNull();
      expect(screen.getByText('Mapping saved').className).toContain('emerald');
      expect(argsOf('migrate_template_save')[1]).toEqual({ name: 'Old clinic', mapping: mapping() });
      await choose('Use saved mapping…', 'Old clinic');
      await waitFor(() => expect((screen.getByLabelText('Name (English)') as HTMLSelectElement).value).toBe('3'));
      expect(argsOf('migrate_template_apply')).toEqual([{ name: 'Old clinic', base: mapping() }]);
      expect((screen.getByLabelText('Use saved mapping…') as HTMLSelectElement).value).toBe('');
      screen.getByRole('button', { name: 'Delete Old clinic' }).focus();
      await click('Delete Old clinic');
      expect(argsOf('migrate_template_delete')).toEqual([{ name: 'Old clinic' }]);
      expect(screen.queryByTestId('migrate-template-list')).toBeNull();
      // The deleted mapping is not said to be saved, and the focus stays in the box.
      expect(screen.queryByText('Mapping saved')).toBeNull();
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Saved mappings' })));
    });
  });

  describe('leaving the screen', () => {
    const tab = (name: string) => act(async () => fireEvent.click(screen.getByRole('tab', { name })));
    const reimported: ReimportPreview = {
      fileName: 'clinic.xlsx',
      sheets: [],
      create: 0,
      update: 1,
      skip: 0,
      errors: 0,
      kept: 0,
      notHere: 0,
      issues: [],
      blocked: null,
    };

    it('finds the wizard at its review, file and check when it comes back, and Back then steps to the columns', async () => {
      await toReview(summary({ create: 7 }));
      const client = shown.client;
      // Back in the window leaves the screen: the wizard goes with it.
      shown.unmount();
      renderScreen(<MigrateWizard />, { language: 'en', client });
      await screen.findByText('Review before importing');
      await click('Back');
      // The columns as they were matched, ready to be checked again.
      expect(button('Check the data').disabled).toBe(false);
      expect(argsOf('migrate_analyze')).toHaveLength(1);
      expect(argsOf('migrate_pick')).toHaveLength(1);
      expect(argsOf('import_cancel')).toEqual([]);
    });

    it("keeps the review's default action, filter and page until the data is checked again", async () => {
      bridge.answer('migrate_set_default', { ok: summary({ rows: 120 }) });
      await toReview(summary({ rows: 120 }));
      bridge.answer('migrate_rows', (args) => ({ ok: { rows: [row({ row: Number(args.offset) + 2 })], total: 120 } }));
      await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Create' })));
      await choose('Show', 'all');
      await click('Next page');
      const pager = () => screen.getByTestId('migrate-pager');
      await waitFor(() => expect(within(pager()).getByText('51–100 of 120')).toBeTruthy());
      const client = shown.client;
      shown.unmount();
      const asked = bridge.count('migrate_rows');
      renderScreen(<MigrateWizard />, { language: 'en', client });
      await waitFor(() => expect(within(pager()).getByText('51–100 of 120')).toBeTruthy());
      // What the native session holds, not the guessed mapping's default.
      expect(screen.getByRole('radio', { name: 'Create' }).getAttribute('aria-checked')).toBe('true');
      expect((screen.getByLabelText('Show') as HTMLSelectElement).value).toBe('all');
      expect(argsOf('migrate_rows').slice(asked)).toEqual([{ filter: 'all', offset: 50, limit: 50 }]);
      // A new check answers with the mapping's default, so the review starts again.
      await click('Back');
      await click('Check the data');
      await waitFor(() => expect(within(pager()).getByText('1–50 of 120')).toBeTruthy());
      expect(screen.getByRole('radio', { name: 'Skip' }).getAttribute('aria-checked')).toBe('true');
      expect((screen.getByLabelText('Show') as HTMLSelectElement).value).toBe('problems');
      expect(argsOf('migrate_set_default')).toEqual([{ action: 'create' }]);
    });

    it('keeps the chosen tab, and forgets the wizard once a re-import takes the one import session', async () => {
      bridge.answer('migrate_pick', { ok: picked() });
      bridge.answer('reimport_pick', { ok: reimported });
      const first = renderScreen(<DataScreen />, { language: 'en' });
      await tab('Import from another system');
      await click('Choose a file…');
      expect(screen.getByText('old-clinic.xlsx')).toBeTruthy();
      first.unmount();
      renderScreen(<DataScreen />, { language: 'en', client: first.client });
      expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Import from another system');
      expect(screen.getByText('old-clinic.xlsx')).toBeTruthy();
      await tab('Re-import an export');
      await click('Choose an exported file…');
      await tab('Import from another system');
      expect(screen.queryByText('old-clinic.xlsx')).toBeNull();
      expect(screen.getByRole('button', { name: 'Choose a file…' })).toBeTruthy();
    });
  });

  describe('review step', () => {
    it('shows the tiles in order, the money total and the kept numbers', async () => {
      await toReview(
        summary({
          rows: 1500,
          errors: 2,
          balances: 1,
          balanceTotalPt: 12345,
          keptNumbers: 1400,
          renumbered: 3,
          nextNumber: 1501,
        }),
      );
      const tiles = within(screen.getByTestId('migrate-tiles'))
        .getAllByRole('definition')
        .map((tile) => tile.parentElement!.textContent);
      expect(tiles).toEqual([
        'Rows1,500',
        'New patients2',
        'Merged into existing0',
        'Skipped0',
        'Errors2',
        'With warnings0',
        'Possible duplicates0',
        'Appointments0',
        'Opening balances1',
      ]);
      expect(screen.getByText(/^Total /)).toBeTruthy();
      expect(
        screen.getByText('1,400 old file numbers kept, 3 replaced; the next new file number will be 1501'),
      ).toBeTruthy();
    });

    it('warns of name columns left out of the mapping, naming each', async () => {
      await toReview(summary({ unmappedNames: ['Name', 'Patient name (English)'] }));
      const warning = screen.getByText(/^These columns look like a name but are matched to no field/).parentElement!;
      expect(
        within(warning)
          .getAllByRole('listitem')
          .map((item) => item.textContent),
      ).toEqual(['Name', 'Patient name (English)']);
    });

    // The numbering as the file numbers screen reads it: this computer ("d-a")
    // holds it or not, and hands it over to "d-b" or not.
    const numbering = (isIssuer: boolean, handoffTo: string | null = null) => {
      const device = (id: string, name: string, isThisDevice: boolean) => ({
        id,
        name,
        isThisDevice,
        status: 'active',
        lastSeenAt: null,
        appVersion: null,
        joinedAt: 0,
      });
      return {
        ok: {
          status: {
            issuerDeviceId: isIssuer || handoffTo ? 'd-a' : 'd-b',
            isIssuer,
            lastIssued: 9,
            next: 10,
            handoffToDeviceId: handoffTo,
            epoch: 1,
          },
          devices: [device('d-a', 'Reception', true), device('d-b', 'Surgery 2', false)],
          takeoverGap: 1000,
          cloudAvailable: true,
          highestNumberSeen: null,
        },
      };
    };
    const alertSaying = (said: string) =>
      waitFor(() => {
        const found = [...document.querySelectorAll('[role="alert"]')].find((element) =>
          element.textContent!.includes(said),
        );
        if (!found) throw new Error(`no alert saying ${said}`);
        return found as HTMLElement;
      });

    // Refused for want of the numbering: a hand-over this computer started is
    // named as the cause; either way the alert leads to the file numbers.
    it.each([
      ['handing over', 'd-b', 'This computer is handing the file numbers over to Surgery 2 and gives out none'],
      ['not the issuer', null, 'New patient files can only be created on the device that issues file numbers.'],
    ])('says why new patients are refused when %s', async (_, handoffTo, said) => {
      routed = true;
      bridge.answer('issuer_overview', numbering(false, handoffTo));
      await toReview(summary({ blocked: 'not_issuer' }));
      const alert = await alertSaying(said);
      if (handoffTo) expect(alert.querySelector('bdi')?.textContent).toBe('Surgery 2');
      expect(within(alert).getByRole('link', { name: 'Open File numbers' }).getAttribute('href')).toBe('/issuer');
      expect(button('Import now')).toHaveProperty('disabled', true);
      expect(bridge.count('migrate_confirm_numbers')).toBe(0);
    });

    // Taking the numbering over (or losing it) after the check: the summary
    // is asked again as soon as a change of the data shows the numbering
    // moved, with nothing else changed.
    it('follows the numbering as it changes after the check', async () => {
      routed = true;
      let live = numbering(false);
      bridge.answer('issuer_overview', () => live);
      bridge.answer('migrate_confirm_numbers', () => ({ ok: summary({ create: 2, blocked: null }) }));
      await toReview(summary({ create: 2, blocked: 'not_issuer' }));
      await alertSaying('New patient files can only be created');
      expect(button('Import now')).toHaveProperty('disabled', true);

      live = numbering(true);
      await act(() => invalidateAfterDataChange(shown.client));
      await waitFor(() => expect(button('Import now')).toHaveProperty('disabled', false));
      expect(screen.queryByText(/New patient files can only be created/)).toBeNull();
      expect(argsOf('migrate_confirm_numbers')).toEqual([{ confirmed: false }]);

      // Handed to another computer: refused again, without a new check.
      bridge.answer('migrate_confirm_numbers', () => ({ ok: summary({ create: 2, blocked: 'not_issuer' }) }));
      live = numbering(false);
      await act(() => invalidateAfterDataChange(shown.client));
      await alertSaying('New patient files can only be created');
      expect(button('Import now')).toHaveProperty('disabled', true);
      expect(argsOf('migrate_confirm_numbers')).toHaveLength(2);
      expect(bridge.count('migrate_analyze')).toBe(1);
    });

    it('says nothing of name columns when every one is mapped', async () => {
      await toReview(summary());
      expect(screen.queryByText(/look like a name/)).toBeNull();
    });

    it('lists rows with their problems, and disables merge without a patient and the choice of an error row', async () => {
      await toReview(summary(), [
        row({ row: 2, phone: '01001234567', dup: hint({ existing: null, inFileRow: 5 }) }),
        row({
          row: 3,
          name: 'Mona',
          issues: [{ code: 'invalid_phone', field: 'phone1', error: false }],
          dup: hint({ strong: true }),
        }),
        row({ row: 4, name: '', issues: [{ code: 'name_required', field: null, error: true }], action: 'skip' }),
      ]);
      expect(argsOf('migrate_rows')[0]).toEqual({ filter: 'problems', offset: 0, limit: 50 });
      const cells = (number: number) =>
        within(screen.getByRole('row', { name: new RegExp(`^${number}`) })).getAllByRole('cell');
      expect(cells(2)[1].textContent).toBe('Ahmed Ali01001234567');
      expect(cells(2)[2].textContent).toBe('Same as row 5 of the file');
      expect(within(cells(3)[2]).getByText('Invalid phone number (kept in the notes)').className).toContain('amber');
      expect(within(cells(3)[2]).getByText('Existing file 7: منى').className).toContain('font-medium');
      expect(within(cells(4)[2]).getByText('No name').className).toContain('red');
      const action = (number: number) => screen.getByLabelText(`Action ${number}`) as HTMLSelectElement;
      expect(action(2).disabled).toBe(false);
      expect((within(action(2)).getByRole('option', { name: 'Merge' }) as HTMLOptionElement).disabled).toBe(true);
      expect((within(action(3)).getByRole('option', { name: 'Merge' }) as HTMLOptionElement).disabled).toBe(false);
      expect(action(4).disabled).toBe(true);
      // Wide enough for "Create" and "Skip" in a short window with many columns.
      expect(action(2).className).toContain('min-w-[7rem]');
      bridge.answer('migrate_set_row', { ok: summary({ create: 1, merge: 1 }) });
      await choose('Action 3', 'merge');
      expect(argsOf('migrate_set_row')).toEqual([{ row: 3, action: 'merge' }]);
      await waitFor(() => expect(bridge.count('migrate_rows')).toBe(2));
    });

    it('names the credit that is not imported with its amount, the column that differs from the file, a totals row and a text too long', async () => {
      await toReview(summary(), [
        row({
          row: 5,
          issues: [{ code: 'credit_not_imported', field: 'openingBalance', error: false, amountPt: 30000 }],
        }),
        row({
          row: 6,
          issues: [{ code: 'differs_from_file', field: 'dob', error: false }],
          dup: hint({ strong: true }),
          action: 'merge',
        }),
        row({
          row: 22,
          name: 'الإجمالي',
          issues: [{ code: 'totals_row', field: 'openingBalance', error: true }],
          action: 'skip',
        }),
        row({ row: 23, issues: [{ code: 'text_too_long', field: null, error: true, limit: 32_767 }], action: 'skip' }),
      ]);
      const cells = (number: number) =>
        within(screen.getByRole('row', { name: new RegExp(`^${number}`) })).getAllByRole('cell');
      const credit = within(cells(5)[2]).getByText(/^Credit \(prepayment\) not imported/);
      expect(credit.textContent).toMatch(/^Credit \(prepayment\) not imported; record it by hand: .*300\.00/);
      expect(credit.className).toContain('amber');
      expect(within(cells(6)[2]).getByText(/^Differs from the existing file/).textContent).toBe(
        'Differs from the existing file, which keeps its own: Date of birth',
      );
      expect(within(cells(22)[2]).getByText('A totals row, not a patient (not imported)').className).toContain('red');
      expect(within(cells(23)[2]).getByText('That text is too long: at most 32767 characters.').className).toContain(
        'red',
      );
    });

    it('pages by 50, returns to the first page on a new filter, and shows 0, 0 and 0 for an empty one', async () => {
      bridge.answer('migrate_analyze', { ok: summary({ rows: 120 }) });
      bridge.answer('migrate_rows', (args) =>
        args.filter === 'errors'
          ? { ok: { rows: [], total: 0 } }
          : { ok: { rows: [row({ row: Number(args.offset) + 2 })], total: 120 } },
      );
      await toMap();
      await click('Check the data');
      const pager = () => screen.getByTestId('migrate-pager');
      await waitFor(() => expect(within(pager()).getByText('1–50 of 120')).toBeTruthy());
      expect(button('Previous page').disabled).toBe(true);
      await click('Next page');
      await click('Next page');
      await waitFor(() => expect(within(pager()).getByText('101–120 of 120')).toBeTruthy());
      expect(button('Next page').disabled).toBe(true);
      await choose('Show', 'errors');
      await waitFor(() => expect(within(pager()).getByText('0–0 of 0')).toBeTruthy());
      expect([button('Previous page').disabled, button('Next page').disabled]).toEqual([true, true]);
      expect(argsOf('migrate_rows').map((args) => [args.filter, args.offset])).toEqual([
        ['problems', 0],
        ['problems', 50],
        ['problems', 100],
        ['errors', 0],
      ]);
    });

    it('keeps the page of the latest filter when an earlier page answers after it', async () => {
      bridge.answer('migrate_analyze', { ok: summary({ rows: 120 }) });
      const late = held();
      bridge.answer('migrate_rows', (args) =>
        args.filter === 'all' ? { ok: { rows: [row({ row: 2 })], total: 120 } } : late.answer(),
      );
      await toMap();
      await click('Check the data');
      await screen.findByText('Review before importing');
      await choose('Show', 'all');
      const pager = () => screen.getByTestId('migrate-pager');
      await waitFor(() => expect(within(pager()).getByText('1–50 of 120')).toBeTruthy());
      await act(async () => late.release({ ok: { rows: [], total: 0 } }));
      expect(within(pager()).getByText('1–50 of 120')).toBeTruthy();
    });

    it('sets the default action at once, and confirms the far-off numbers before the import is allowed', async () => {
      const outliers = [1, 2, 3, 4, 5, 6].map((index) => ({ row: index + 1, number: 90000 + index, nextHighest: 120 }));
      bridge.answer('migrate_set_default', { ok: summary({ numberOutliers: outliers, nextNumber: 90006 }) });
      bridge.answer('migrate_confirm_numbers', (args) => ({
        ok: summary({ numberOutliers: outliers, numbersConfirmed: Boolean(args.confirmed), nextNumber: 90006 }),
      }));
      await toReview(summary({ numberOutliers: outliers, nextNumber: 90006 }));
      expect(screen.getByRole('radio', { name: 'Skip' }).getAttribute('aria-checked')).toBe('true');
      await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Create' })));
      expect(screen.getByRole('radio', { name: 'Create' }).getAttribute('aria-checked')).toBe('true');
      expect(argsOf('migrate_set_default')).toEqual([{ action: 'create' }]);
      expect(
        screen.getByText(
          '6 old file numbers are far above the others (more than 1,000 higher than the next-highest number)',
        ),
      ).toBeTruthy();
      expect(screen.getAllByText(/^Row \d: 9000\d/)).toHaveLength(5);
      expect(button('Import now').disabled).toBe(true);
      await act(async () =>
        fireEvent.click(
          screen.getByRole('checkbox', {
            name: 'I checked these numbers. New patients will continue from the highest one (90006).',
          }),
        ),
      );
      expect(argsOf('migrate_confirm_numbers')).toEqual([{ confirmed: true }]);
      expect(button('Import now').disabled).toBe(false);
    });

    it('sends the report in the interface language without setting busy, and shows its failure', async () => {
      await toReview();
      bridge.answer('migrate_report', { error: { code: 'file_exists', message: 'validation failed: file_exists' } });
      await click('Download problem report (Excel)');
      const [sent] = argsOf('migrate_report');
      expect(sent).toMatchObject({ rtl: false, title: 'Save the problem report' });
      expect(sent.labels).toMatchObject({
        'import.report.sheet': 'Import report',
        'import.act.skip': 'Skip',
        'import.issue.invalid_phone': 'Invalid phone number (kept in the notes)',
      });
      expect(screen.getByRole('alert').textContent).toContain('A file with this name');
      expect(button('Import now').disabled).toBe(false);
      // Saved, the step says so; a cancelled dialog says nothing.
      bridge.answer('migrate_report', { ok: true });
      await click('Download problem report (Excel)');
      expect(screen.queryByRole('alert')).toBeNull();
      expect(screen.getByText('The problem report is saved.').closest('[role="status"]')).not.toBeNull();
      bridge.answer('migrate_report', { ok: false });
      await click('Download problem report (Excel)');
      expect(screen.queryByText('The problem report is saved.')).toBeNull();
    });

    it('asks before importing: cancelling calls nothing; the import shows its count, then the result, and again starts over', async () => {
      await toReview(summary({ create: 3, merge: 1 }));
      await click('Import now');
      const question = screen.getByRole('dialog');
      expect(question.textContent).toContain('Import 3 new patients and merge 1 into existing files?');
      await act(async () => fireEvent.click(within(question).getByRole('button', { name: 'Cancel' })));
      expect(bridge.count('migrate_apply')).toBe(0);
      const reply = held();
      bridge.answer('migrate_apply', reply.answer);
      await click('Import now');
      await act(async () =>
        fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Import now' })),
      );
      await act(async () => emitNative('job-progress', { job: 'migrate-apply', done: 2, total: 4 }));
      expect(button('Importing 2 of 4…').disabled).toBe(true);
      await act(async () => reply.release({ ok: { created: 3, merged: 1, skipped: 0, appointments: 2, balances: 1 } }));
      expect(screen.getByText('Import finished')).toBeTruthy();
      expect(
        screen.getByText('3 patients created, 1 merged, 0 skipped, 2 appointments, 1 opening balances.'),
      ).toBeTruthy();
      await click('Import another file');
      await waitFor(() => expect(argsOf('import_cancel')).toEqual([{}]));
      expect(screen.getByRole('listitem', { current: 'step' }).textContent).toContain('File');
      expect(screen.queryByText('old-clinic.xlsx')).toBeNull();
    });

    it('keeps the review when the import fails and shows the error', async () => {
      await toReview();
      bridge.answer('migrate_apply', {
        error: { code: 'import_numbers_unconfirmed', message: 'validation failed: import_numbers_unconfirmed' },
      });
      await click('Import now');
      await act(async () =>
        fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Import now' })),
      );
      expect(screen.getByRole('alert').textContent).toBe(
        'Confirm the old file numbers that are far above the others first.',
      );
      expect(screen.getByText('Review before importing')).toBeTruthy();
    });
  });
});
