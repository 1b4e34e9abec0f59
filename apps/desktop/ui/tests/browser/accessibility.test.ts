// Screens at the smallest window, 1024×640, in both languages: no serious or
// critical accessibility violation (axe-core) on the alerts dialog, the audit
// log, the Data screen's re-import preview and migration review, and the
// calendar's week, whose seven days fit the box; the patient file's tabs stay
// on one row.
import { describe, expect, it } from 'vitest';
import {
  duplicateHint,
  migrationSummary,
  patientsSheet,
  pickResult,
  reimportPreview,
  rowView,
} from '../../src/test/dataio_fixtures';
import { testBootstrap, testSession, testPatient as patient } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems, type Answer, type Handler } from './harness';
import { accessibilityViolations, horizontalOverflow, shoot } from './screens';

const stage = useStage();

const alerts = {
  auto: [],
  manual: [
    { id: 'a-1', severity: 'critical', text: 'Severe latex allergy', active: true },
    { id: 'a-2', severity: 'warning', text: 'Takes blood thinners', active: true },
  ],
  lastAcknowledgedAt: null,
  lastAcknowledgedBy: null,
};

// An entry wide enough to make the audit table scroll sideways.
const auditEntry = (id: string) => ({
  id,
  at: 1_740_000_000_000,
  userId: 'u1',
  username: 'owner',
  deviceId: 'd1',
  deviceName: 'Front desk',
  tbl: 'patients',
  rowId: 'r1',
  op: 'update',
  field: 'notes',
  oldValue: JSON.stringify('x'.repeat(200)),
  newValue: JSON.stringify('y'.repeat(200)),
  source: 'local',
});

async function open(language: 'ar' | 'en', hash: string, table: Record<string, Handler | Answer>) {
  const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
  const problems = watchProblems(page);
  await installBridge(page, {
    bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
    session_touch: { ok: null },
    conflicts_counts: { ok: { schedule: 0, numbers: 0, overwritten: 0 } },
    ...table,
  });
  await page.goto(stage.server.origin + '/' + hash);
  await page.getByTestId('sidebar').waitFor();
  return { page, problems };
}

describe('screens at 1024×640', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`reads the alerts dialog and the patient file's one row of tabs in ${language}`, async () => {
      const { page, problems } = await open(language, '#/patients/p-1', {
        patients_get: { ok: patient },
        alerts_get: { ok: alerts },
        alerts_acknowledge: { ok: null },
        chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
      });
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Severe latex allergy').waitFor();
      // The label and the text read as one sentence, not "Criticalsevere…".
      expect(await dialog.locator('[data-manual-alert="critical"]').innerText()).toMatch(
        /^(Critical|حرج):\s*Severe latex allergy$/,
      );
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'alerts-dialog');
      await dialog.getByRole('button').last().click();
      await dialog.waitFor({ state: 'detached' });
      const tabs = await page
        .getByRole('tab')
        .evaluateAll((all) => [...new Set(all.map((tab) => Math.round(tab.getBoundingClientRect().top)))]);
      expect(tabs).toHaveLength(1);
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`lets the keyboard reach the audit log's wide table in ${language}`, async () => {
      const { page, problems } = await open(language, '#/audit', {
        audit_list: {
          ok: [
            auditEntry('e-1'),
            auditEntry('e-2'),
            // A whole row one member a line, money, a date and a row's label.
            {
              ...auditEntry('e-3'),
              tbl: 'performed_procedures',
              op: 'insert',
              field: null,
              oldValue: null,
              newValue: JSON.stringify({
                visit_id: 'v-1',
                qty: 1,
                unit_price_pt: 60000,
                performed_at: 1_740_000_000_000,
              }),
              labels: { 'v-1': '2025-02-19 Pain' },
            },
            // A backup, named with its kind.
            {
              ...auditEntry('e-4'),
              username: null,
              tbl: 'backup',
              op: 'backup',
              field: 'manual',
              oldValue: null,
              newValue: JSON.stringify({ blobs: 0, bytes: 2048, file: 'quillora-manual.qlbak', pruned: 0 }),
            },
          ],
        },
      });
      const region = page.getByRole('region', { name: language === 'ar' ? 'سجل التغييرات' : 'Audit log' });
      await region.locator('[data-row]').first().waitFor();
      await region.getByText(language === 'ar' ? 'الأعمال المنفذة' : 'Performed work').waitFor();
      expect(await region.getAttribute('tabindex')).toBe('0');
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'audit-log');
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`reads the Data screen's re-import preview and migration review in ${language}`, async () => {
      const said = {
        ar: { reimport: 'إعادة استيراد ملف مصدَّر', pick: 'اختيار ملف مصدَّر…', migrate: 'استيراد من نظام آخر' },
        en: {
          reimport: 'Re-import an export',
          pick: 'Choose an exported file…',
          migrate: 'Import from another system',
        },
      }[language];
      const migrateSaid = {
        ar: { pick: 'اختيار ملف…', next: 'التالي', analyze: 'فحص البيانات', review: 'المراجعة قبل الاستيراد' },
        en: { pick: 'Choose a file…', next: 'Next', analyze: 'Check the data', review: 'Review before importing' },
      }[language];
      const { page, problems } = await open(language, '#/data', {
        // Rows not synced here beside a fault of the file.
        reimport_pick: {
          ok: reimportPreview({
            errors: 1,
            notHere: 2,
            sheets: [patientsSheet({ errors: 1, notHere: 2 })],
            issues: [
              { sheet: 'patients', row: 9, code: 'import_unknown_id', column: null },
              { sheet: 'patients', row: 10, code: 'import_unknown_id', column: null },
              { sheet: 'patients', row: 20, code: 'import_duplicate_id', column: null },
            ],
          }),
        },
        import_cancel: { ok: null },
        migrate_pick: { ok: pickResult() },
        migrate_templates: { ok: [] },
        migrate_analyze: { ok: migrationSummary({ create: 1, merge: 1, warnings: 1, duplicates: 1 }) },
        // A row merging into a stored patient names what differs; a created one does not.
        migrate_rows: {
          ok: {
            rows: [
              rowView({
                row: 2,
                action: 'merge',
                issues: [{ code: 'differs_from_file', field: 'dob', error: false }],
                dup: duplicateHint({ strong: true }),
              }),
              rowView({ row: 3, name: 'Mona Adel' }),
            ],
            total: 2,
          },
        },
      });
      await page.getByRole('tab', { name: said.reimport }).click();
      await page.getByRole('button', { name: said.pick }).click();
      await page.getByTestId('reimport-issues').waitFor();
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'data-reimport');
      await page.getByRole('tab', { name: said.migrate }).click();
      await page.getByRole('button', { name: migrateSaid.pick }).click();
      await page.getByRole('button', { name: migrateSaid.next }).click();
      await page.getByRole('button', { name: migrateSaid.analyze }).click();
      await page.getByText(migrateSaid.review).waitFor();
      await page.getByText('Mona Adel').waitFor();
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'data-migrate-review');
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`fits the calendar's week in its box in ${language}`, async () => {
      const { page, problems } = await open(language, '#/calendar', {
        settings_get: {
          ok: {
            settings: {
              weekStart: 6,
              slotMinutes: 15,
              calendarStartMin: 540,
              calendarEndMin: 1020,
              weekendDays: [5],
              defaultDurationMin: 30,
            },
          },
        },
        doctors_list: { ok: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: '#0ea5e9', active: true }] },
        chairs_list: { ok: [] },
        procedures_list: { ok: [] },
        calendar_get: { ok: { appointments: [], hours: {} } },
      });
      await page.getByRole('tab', { name: language === 'ar' ? 'أسبوع' : 'Week', exact: true }).click();
      await page.locator('[data-grid] [data-column]').nth(6).waitFor();
      expect(await page.locator('[data-grid]').evaluate((grid) => grid.scrollWidth <= grid.clientWidth)).toBe(true);
      expect((await horizontalOverflow(page)).page).toBe(false);
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'calendar-week');
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
