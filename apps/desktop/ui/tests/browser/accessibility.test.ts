// Screens at the smallest window, 1024×640, in both languages: no serious or
// critical accessibility violation (axe-core) on the alerts dialog, the audit
// log, the Data screen's re-import preview and migration review, and the
// calendar's week, whose seven days fit the box and whose day names stay at
// the grid's top however far it is scrolled; the patient file's tabs stay
// on one row (a cut strip shows its cue), as do its billing tab's; My day
// names each row's patient; and the screens whose notices, dialogs, words or
// focus changed, each in its new state, reached by the keyboard where the
// change is the keyboard's.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import {
  duplicateHint,
  migrationSummary,
  patientsSheet,
  pickResult,
  reimportPreview,
  rowView,
} from '../../src/test/dataio_fixtures';
import { testBootstrap, testInvoice, testSession, testPatient as patient, testVisit } from '../../src/test/fixtures';
import { fakeClinic } from './fake_clinic';
import { installBridge, useStage, watchProblems, type Answer, type BridgeDouble, type Handler } from './harness';
import { accessibilityViolations, horizontalOverflow, shoot } from './screens';
import { appointmentRow } from '../../src/features/appointments/test_rows';
import { AVAILABLE, updateStatus } from '../../src/features/support/support_fixtures';
import { syncStatus } from '../../src/features/sync/sync_fixtures';
import { backupOverview, restoreInspection } from '../../src/features/backup/backup_fixtures';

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

// What the invoice screen reads for invoice i-1 of the test patient.
const invoiceScreen = (invoice: ReturnType<typeof testInvoice>) => ({
  patients_get: { ok: patient },
  chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
  visits_list: { ok: [] },
  plans_list: { ok: [] },
  installments_list: { ok: [] },
  invoice_get: { ok: invoice },
});

// An entry with long values that have nowhere to break but inside a word.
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
  const bridge = await installBridge(page, {
    bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
    session_touch: { ok: null },
    conflicts_counts: { ok: { schedule: 0, numbers: 0, overwritten: 0 } },
    ...table,
  });
  await page.goto(stage.server.origin + '/' + hash);
  await page.getByTestId('sidebar').waitFor();
  return { page, problems, bridge };
}

// The calendar's answers: the clinic closed on Fridays, one doctor, and the
// bookings `bookings` gives for the day asked for; `from` and `until` bound
// the hours it shows.
function calendarAnswers(
  bookings: (day: string) => ReturnType<typeof appointmentRow>[],
  from = 540,
  until = 1020,
): Record<string, Handler | Answer> {
  return {
    settings_get: {
      ok: {
        settings: {
          weekStart: 6,
          slotMinutes: 15,
          calendarStartMin: from,
          calendarEndMin: until,
          weekendDays: [5],
          defaultDurationMin: 30,
        },
      },
    },
    doctors_list: { ok: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: '#0ea5e9', active: true }] },
    chairs_list: { ok: [] },
    procedures_list: { ok: [] },
    calendar_get: (args) => ({ ok: { appointments: bookings(String(args.from)), hours: {} } }),
  };
}

// The calendar's week of today with one booking at 18:00 on the week's first day.
async function openWeek(language: 'ar' | 'en', from = 540, until = 1020) {
  const opened = await open(
    language,
    '#/calendar',
    calendarAnswers(
      (day) => [appointmentRow('a-evening', { date: day, startMin: 1080, durationMin: 45 })],
      from,
      until,
    ),
  );
  await opened.page.getByRole('tab', { name: language === 'ar' ? 'أسبوع' : 'Week', exact: true }).click();
  await opened.page.locator('[data-grid] [data-column]').nth(6).waitFor();
  return opened;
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
      // A tab past a strip's edge is shown to be there by the cue at that edge,
      // on the file's strip and on the billing tab's, which is the same strip.
      // (The cue follows the strip's measure, drawn just after it.)
      const cuesMatchCuts = () =>
        page.waitForFunction(() =>
          [...document.querySelectorAll('[role="tablist"]')].every((list) => {
            const box = list.getBoundingClientRect();
            const tabs = [...list.querySelectorAll('[role="tab"]')];
            const cut = tabs.some((tab) => {
              const rect = tab.getBoundingClientRect();
              return rect.left < box.left - 0.5 || rect.right > box.right + 0.5;
            });
            const oneRow = new Set(tabs.map((tab) => Math.round(tab.getBoundingClientRect().top))).size === 1;
            return oneRow && cut === (list.parentElement?.querySelector('[data-scroll-cue="end"]') !== null);
          }),
        );
      await cuesMatchCuts();
      expect(await accessibilityViolations(page)).toEqual([]);
      await page.getByRole('tab', { name: language === 'ar' ? 'الحساب' : 'Billing', exact: true }).click();
      await page.locator('[role="tablist"]').nth(1).waitFor();
      await cuesMatchCuts();
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'patient-billing-tabs');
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
            // A file merge, its ids unlabelled, and a computer's new key.
            {
              ...auditEntry('e-5'),
              tbl: 'patient_merges',
              op: 'insert',
              field: null,
              oldValue: null,
              newValue: JSON.stringify({
                id: '0199aaaa-bbbb-7ccc-8ddd-eeeeeeeeeeee',
                survivor_id: '0199aaaa-bbbb-7ccc-8ddd-ffffffffffff',
                merged_id: '0199aaaa-bbbb-7ccc-8ddd-000000000000',
                moved_counts: JSON.stringify({
                  phones: 1,
                  answers: 4,
                  alerts: 2,
                  attachments: 3,
                  appointments: 12,
                  clinical: 40,
                }),
                field_choices: JSON.stringify({
                  nameAr: 'survivor',
                  nameEn: 'merged',
                  gender: 'survivor',
                  dateOfBirth: 'merged',
                  nationalId: 'merged',
                  address: 'survivor',
                  categoryId: 'survivor',
                  notes: 'merged',
                }),
              }),
            },
            {
              ...auditEntry('e-6'),
              tbl: 'devices',
              field: 'device_pubkey',
              oldValue: JSON.stringify('AB'.repeat(32)),
              newValue: JSON.stringify('CD'.repeat(32)),
            },
          ],
        },
      });
      const region = page.getByRole('region', { name: language === 'ar' ? 'سجل التغييرات' : 'Audit log' });
      await region.locator('[data-row]').first().waitFor();
      await region.getByText(language === 'ar' ? 'الأعمال المنفذة' : 'Performed work').waitFor();
      await region
        .getByText(language === 'ar' ? /نُقل إلى الملف المُحتفَظ به: 1 / : /Moved to the kept file: 1 /)
        .waitFor();
      expect(await region.getAttribute('tabindex')).toBe('0');
      // Long values wrap inside the change column: the table stays inside its card.
      expect(await horizontalOverflow(page)).toEqual({ page: false, scrollers: [] });
      const changes = await region.evaluate((box) => {
        const edges = box.getBoundingClientRect();
        return [...box.querySelectorAll('[data-change]')].every((cell) => {
          const own = cell.getBoundingClientRect();
          return own.left >= edges.left - 0.5 && own.right <= edges.right + 0.5;
        });
      });
      expect(changes).toBe(true);
      // From the area choice the next Tab stop is the table.
      await page.getByRole('combobox', { name: language === 'ar' ? 'القسم' : 'Area' }).focus();
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('region');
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
        ar: {
          pick: 'اختيار ملف…',
          next: 'التالي',
          analyze: 'فحص البيانات',
          review: 'المراجعة قبل الاستيراد',
          back: 'السابق',
          numbers: 'فتح أرقام الملفات',
        },
        en: {
          pick: 'Choose a file…',
          next: 'Next',
          analyze: 'Check the data',
          review: 'Review before importing',
          back: 'Back',
          numbers: 'Open File numbers',
        },
      }[language];
      let issuing = true;
      const { page, problems, bridge } = await open(language, '#/data', {
        // This computer gives out the file numbers until the second check.
        issuer_overview: () => ({
          ok: { ...issuerOverview(), status: { ...issuerOverview().status, isIssuer: issuing } },
        }),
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
      // Checked again on a computer that does not give out file numbers: the
      // refusal leads to the file numbers screen, by the keyboard too.
      issuing = false;
      bridge.set('migrate_analyze', { ok: migrationSummary({ create: 1, blocked: 'not_issuer' }) });
      await page.getByRole('button', { name: migrateSaid.back, exact: true }).click();
      await page.getByRole('button', { name: migrateSaid.analyze }).click();
      const toNumbers = page.getByRole('alert').getByRole('link', { name: migrateSaid.numbers });
      await toNumbers.waitFor();
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'data-migrate-refused');
      expect(problems).toEqual([]);
      await toNumbers.focus();
      await page.keyboard.press('Enter');
      await page.waitForURL(/#\/issuer$/);
      await page.close();
    });

    it(`names the patient of each row of My day in ${language}`, async () => {
      const now = Date.now();
      const seated = appointmentRow('a1', { status: 'in_chair', inChairAt: now - 600_000, startAt: now - 900_000 });
      const waiting = appointmentRow('a2', { status: 'arrived', arrivedAt: now - 300_000, startAt: now });
      const { page, problems } = await open(language, '#/today?stay=true', {
        doctor_for_me: { ok: { id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali' } },
        doctors_list: { ok: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: '#0ea5e9', active: true }] },
        chairs_list: { ok: [] },
        procedures_list: { ok: [] },
        queue_list: { ok: [waiting] },
        calendar_get: { ok: { appointments: [seated], hours: {} } },
        alerts_get: { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } },
        visit_for_appointment: { ok: { id: 'v1' } },
        visits_current: { ok: [] },
      });
      await page.locator('[data-entry="a1"]').waitFor();
      await page.locator('[data-entry="a2"]').waitFor();
      const unnamed = await page
        .locator('[data-entry]')
        .evaluateAll((entries) =>
          entries.flatMap((entry) =>
            [...entry.querySelectorAll('button, a')]
              .map((control) => control.getAttribute('aria-label') ?? control.textContent ?? '')
              .filter((name) => !name.includes(`Patient ${entry.getAttribute('data-entry')}`)),
          ),
        );
      expect(unnamed).toEqual([]);
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'my-day');
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`fits the calendar's week in its box in ${language}`, async () => {
      const { page, problems } = await openWeek(language);
      expect(await page.locator('[data-grid]').evaluate((grid) => grid.scrollWidth <= grid.clientWidth)).toBe(true);
      // The closed day's note reads whole inside its narrow column.
      const notes = await page.locator('[data-grid] [data-day-note]').evaluateAll((all) =>
        all.map((note) => {
          const column = note.closest('[data-column]')!.getBoundingClientRect();
          const rect = note.getBoundingClientRect();
          return {
            text: note.textContent,
            inside: rect.left >= column.left - 0.5 && rect.right <= column.right + 0.5,
            whole: note.scrollWidth <= note.clientWidth,
          };
        }),
      );
      const closed = language === 'ar' ? 'العيادة مغلقة' : 'Clinic closed';
      expect(notes.length).toBeGreaterThan(0);
      for (const note of notes) expect(note).toEqual({ text: closed, inside: true, whole: true });
      expect((await horizontalOverflow(page)).page).toBe(false);
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'calendar-week');
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`keeps the week's day names at the top of the grid scrolled to the evening in ${language}`, async () => {
      const { page, problems } = await openWeek(language, 540, 1320);
      const grid = page.locator('[data-grid]');
      // 18:00 at the top of what the grid shows, as a receptionist booking the evening scrolls it.
      await grid.evaluate((box) => {
        const evening = box.querySelector<HTMLElement>('[data-hour="1080"]')!;
        box.scrollTop = evening.offsetTop;
      });
      await expect.poll(() => grid.evaluate((box) => box.scrollTop)).toBeGreaterThan(0);
      const tops = await grid.evaluate((box) => {
        const edge = box.getBoundingClientRect().top + box.clientTop;
        return [...box.querySelectorAll('[data-column]')].map((column) => ({
          day: column.getAttribute('data-column'),
          offset: Math.round(column.firstElementChild!.getBoundingClientRect().top - edge),
        }));
      });
      expect(tops).toHaveLength(7);
      for (const top of tops) expect(top).toEqual({ day: top.day, offset: 0 });
      // The evening's booking is drawn under the names and inside its own day.
      const block = await page.locator('[data-appointment="a-evening"]').evaluate((element) => {
        const rect = element.getBoundingClientRect();
        const column = element.closest('[data-column]')!.getBoundingClientRect();
        const header = element.closest('[data-column]')!.firstElementChild!.getBoundingClientRect();
        return {
          inside: rect.left >= column.left - 0.5 && rect.right <= column.right + 0.5,
          below: rect.top >= header.bottom - 0.5,
        };
      });
      expect(block).toEqual({ inside: true, below: true });
      expect(await accessibilityViolations(page)).toEqual([]);
      await shoot(page, 'calendar-week-evening');
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});

type Language = 'ar' | 'en';

// The review screen's three lists, empty.
const NO_CONFLICTS = {
  conflicts_schedule: { ok: [] },
  conflicts_numbers: { ok: [] },
  conflicts_overwritten: { ok: [] },
};
const say = <T>(language: Language, ar: T, en: T): T => (language === 'ar' ? ar : en);

// Each screen brought to the state its change shows, then read by axe: the
// state itself is checked, so that axe reads the right page.
const CHANGED: {
  name: string;
  hash: string;
  table: Record<string, Handler | Answer>;
  reach: (page: Page, language: Language, bridge: BridgeDouble) => Promise<void>;
}[] = [
  {
    name: 'the update banner refusing a signature',
    hash: '#/',
    table: {
      update_status: { ok: updateStatus({ available: AVAILABLE }) },
      update_install_now: { error: { code: 'update_signature', message: 'update_signature' } },
    },
    reach: async (page, language) => {
      const install = say(language, 'التثبيت الآن', 'Install now');
      await page.getByTestId('update-banner').getByRole('button', { name: install, exact: true }).click();
      await page.getByTestId('update-banner').getByRole('button', { name: install, exact: true }).click();
      const failed = page.locator('[data-update-failed]');
      expect(await failed.innerText()).toMatch(
        say(language, /^رُفض التحديث: توقيعه غير مطابق/, /^The update was refused/),
      );
      await page.waitForFunction(() => document.activeElement?.matches('[data-update-failed]') === true);
    },
  },
  {
    name: 'the sync card with an untrusted certificate',
    hash: '#/sync',
    table: {
      sync_status: {
        ok: syncStatus({ online: false, failures: 3, lastError: 'cloud_certificate_untrusted', lastRunAt: 5 }),
      },
      sync_runs: { ok: [] },
      sync_touch: { ok: null },
      sync_run_now: { error: { code: 'cloud_certificate_untrusted', message: 'cloud_certificate_untrusted' } },
    },
    reach: async (page, language, bridge) => {
      const hint = say(
        language,
        'لا يثق هذا الجهاز بشهادة الخادم السحابي',
        "This computer does not trust the cloud server's certificate",
      );
      const card = page.locator('[data-card]').filter({ hasText: hint });
      await card.getByRole('button', { name: say(language, 'زامن الآن', 'Sync now'), exact: true }).click();
      await expect.poll(() => bridge.calls.filter((call) => call.command === 'sync_run_now').length).toBe(1);
      await expect
        .poll(() => card.getByRole('button', { name: say(language, 'زامن الآن', 'Sync now'), exact: true }).isEnabled())
        .toBe(true);
      // Its hint says it once; no red box says it again.
      expect(await card.getByText(hint, { exact: false }).count()).toBe(1);
      expect(await card.getByRole('alert').count()).toBe(0);
    },
  },
  {
    name: "the sync card's computers, a restore's discarded identities marked",
    hash: '#/sync',
    table: {
      sync_status: {
        ok: syncStatus({
          devices: [
            { id: 'd2', name: 'Reception', isThisDevice: true, status: 'active' },
            { id: 'd1', name: 'Reception', isThisDevice: false, status: 'discarded', isFormerThisDevice: true },
            { id: 'd3', name: 'Surgery', isThisDevice: false, status: 'discarded' },
          ],
        }),
      },
      sync_runs: { ok: [] },
      sync_touch: { ok: null },
    },
    reach: async (page, language) => {
      const line = page.getByText(say(language, 'الأجهزة:', 'Devices:'), { exact: false });
      await line.first().waitFor();
      const text = await line.first().innerText();
      expect(text).toContain(say(language, 'هذا الجهاز قبل الاستعادة', 'this computer before the restore'));
      expect(text).toContain(say(language, 'لم يعد مستخدمًا', 'no longer in use'));
    },
  },
  {
    name: 'the question before a file with one appointment goes to the trash',
    hash: '#/patients/p-1',
    table: {
      patients_get: { ok: patient },
      alerts_get: { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } },
      chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
      patient_appointments: { ok: [{ id: 'a1', status: 'booked', date: '2099-01-01', doctorId: 'd1' }] },
    },
    reach: async (page, language) => {
      await page.getByRole('button', { name: say(language, 'حذف', 'Delete'), exact: true }).click();
      await page
        .getByRole('dialog')
        .getByText(say(language, 'لهذا الملف موعد قادم واحد.', 'This file has one upcoming appointment.'), {
          exact: false,
        })
        .waitFor();
    },
  },
  {
    name: 'the review screen with one possible duplicate',
    hash: '#/conflicts',
    table: {
      conflicts_counts: { ok: { overwritten: 0, schedule: 0, numbers: 0, duplicates: 1 } },
      ...NO_CONFLICTS,
    },
    reach: async (page, language) => {
      await page
        .getByRole('link', {
          name: say(language, 'ملف واحد محتمل تكراره للمراجعة', 'One possible duplicate file to review'),
          exact: true,
        })
        .waitFor();
    },
  },
  {
    name: 'the sync files card after an import, its result line holding the focus',
    hash: '#/sync',
    table: {
      sync_status: { ok: syncStatus() },
      sync_runs: { ok: [] },
      sync_touch: { ok: null },
      file_import_pick: {
        ok: { fileName: 'x.qlsync', senderName: 'Front desk', rows: 12, createdAt: 0, full: false, sameOrg: true },
      },
      file_import_apply: {
        ok: {
          fileName: 'x.qlsync',
          senderName: 'Front desk',
          apply: { changed: 5, conflicts: 0, hooks: { duplicates: 0 } },
          blobsReceived: 0,
          blobsMissing: 0,
        },
      },
    },
    reach: async (page, language) => {
      const files = page.locator('[data-card="sync-files"]');
      await files.getByRole('button', { name: say(language, 'استيراد ملف', 'Import a file'), exact: true }).click();
      // By the keyboard: Enter on the import's button, which goes with its preview.
      await files.getByRole('button', { name: say(language, 'استورده', 'Import it'), exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.matches('[data-import-result]') === true);
    },
  },
  {
    name: 'the computers list with a name refused for its length and rows of one name',
    hash: '#/issuer',
    table: {
      issuer_overview: { ok: issuerOverview() },
      device_rename: { error: { code: 'text_too_long', message: 'validation failed: text_too_long', limit: 80 } },
    },
    reach: async (page, language) => {
      const list = page.locator('[data-card="devices"]');
      const names = await list.getByRole('button').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')));
      expect(new Set(names).size).toBe(names.length);
      // The keyboard alone: the row's button, the form, Escape back to the button.
      const rename = list.getByRole('button').nth(1);
      await rename.focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-rename') === 'd-before');
      await page.keyboard.press('Enter');
      await page.keyboard.type('x'.repeat(81));
      await page.keyboard.press('Enter');
      await list
        .getByRole('alert')
        .getByText(say(language, 'النص طويل جدًا: حتى 80 حرفًا.', 'That text is too long: at most 80 characters.'))
        .waitFor();
      // The restored computer's row on this other computer.
      expect(await list.innerText()).toContain(
        say(language, '«Reception» قبل استعادته', '“Reception” before its restore'),
      );
    },
  },
  {
    name: "the restored computer's File numbers screen, its takeover step the button alone",
    hash: '#/issuer',
    table: {
      issuer_overview: {
        ok: {
          ...issuerOverview(),
          status: { ...issuerOverview().status, issuerDeviceId: 'd-before' },
          restoredFrom: { deviceId: 'd-before', at: 0, numbering: true, connected: true },
        },
      },
    },
    reach: async (page, language) => {
      const step = page.locator('[data-notice="restored"] [data-step="takeover"]');
      await step.waitFor();
      expect(await step.innerText()).toBe(say(language, 'تولي الترقيم', 'Take over the numbering'));
      await step.getByRole('button').focus();
      await page.keyboard.press('Enter');
      await page.getByRole('dialog').waitFor();
    },
  },
  {
    name: 'the restore panel opening a backup by Enter in the code field',
    hash: '#/backup',
    table: {
      backup_overview: { ok: backupOverview() },
      restore_pick: { ok: { ...restoreInspection(), needsCode: true, info: null, sameOrg: false, ownComputer: false } },
      restore_inspect: { ok: { ...restoreInspection(), sameOrg: false, ownComputer: false } },
    },
    reach: async (page, language, bridge) => {
      await page
        .getByRole('button', { name: say(language, 'اختر ملف نسخة احتياطية…', 'Choose a backup file…'), exact: true })
        .click();
      await page.getByLabel(say(language, 'رمز الاسترداد', 'Recovery code'), { exact: true }).fill('ABCD-EFGH');
      await page.keyboard.press('Enter');
      await expect.poll(() => bridge.calls.filter((call) => call.command === 'restore_inspect').length).toBe(1);
      await page.locator('[data-summary-heading]').waitFor();
    },
  },
  {
    name: 'the audit log naming codes by their words',
    hash: '#/audit',
    table: {
      audit_list: {
        ok: [
          {
            ...auditEntry('e-1'),
            tbl: 'appointment_status_events',
            op: 'insert',
            field: null,
            oldValue: null,
            newValue: JSON.stringify({ from_status: 'arrived', to_status: 'in_chair' }),
          },
          { ...auditEntry('e-2'), tbl: 'file_number_state', field: 'last_issued', oldValue: '3060', newValue: '3061' },
          // A setting's value alone, named by the setting its row holds.
          {
            ...auditEntry('e-3'),
            tbl: 'org_settings',
            field: 'value',
            settingKey: 'vat_rate_bp',
            oldValue: JSON.stringify('1400'),
            newValue: JSON.stringify('1500'),
          },
        ],
      },
    },
    reach: async (page, language) => {
      const region = page.getByRole('region', { name: say(language, 'سجل التغييرات', 'Audit log') });
      await region.getByText(say(language, 'from_status: وصل', 'from_status: Arrived')).waitFor();
      expect(await region.innerText()).toContain('3060');
      expect(await region.innerText()).not.toContain('3,061');
      const setting = region.locator('[data-row="e-3"]');
      await setting.getByText(say(language, 'نسبة الضريبة', 'VAT rate'), { exact: true }).waitFor();
      expect(await setting.locator('[data-change]').innerText()).toMatch(/^14%\s+→\s+15%$/);
    },
  },
  {
    name: 'the Data screen, its tabs moved by the arrow keys',
    hash: '#/data',
    table: {},
    reach: async (page, language) => {
      await page.getByRole('tab', { selected: true }).focus();
      // The arrow toward the reading's end: left in Arabic, right in English.
      await page.keyboard.press(language === 'ar' ? 'ArrowLeft' : 'ArrowRight');
      await page
        .getByRole('tab', { name: say(language, 'إعادة استيراد ملف مصدَّر', 'Re-import an export'), selected: true })
        .waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-selected') === 'true');
    },
  },
  {
    name: 'the new file with its date filled from the national ID',
    hash: '#/patients/new',
    table: { categories_list: { ok: [] }, patients_check_duplicates: { ok: [] } },
    reach: async (page, language) => {
      await page
        .getByLabel(say(language, 'الرقم القومي', 'National ID'), { exact: false })
        .first()
        .fill('29001011234567');
      await page
        .getByRole('button', {
          name: new RegExp(
            '^' +
              say(language, 'املأ تاريخ الميلاد والنوع من الرقم القومي', 'Fill date of birth and gender from the ID'),
          ),
        })
        .click();
      await page.waitForFunction(() => (document.activeElement as HTMLInputElement | null)?.value === '01/01/1990');
    },
  },
  {
    name: 'the new file refusing a control character in its English name, under that field',
    hash: '#/patients/new',
    table: {
      categories_list: { ok: [] },
      patients_check_duplicates: {
        error: { code: 'text_not_one_line', message: 'validation failed: text_not_one_line', member: 'nameEn' },
      },
    },
    reach: async (page, language) => {
      const field = page.getByLabel(say(language, 'الاسم (إنجليزي)', 'Name (English)'), { exact: true });
      await field.fill('Mona');
      // The keyboard alone: Enter on the save button, the focus back on the refused field.
      await page.getByRole('button', { name: say(language, 'حفظ المريض', 'Save patient'), exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
      expect(await field.evaluate((input) => input === document.activeElement)).toBe(true);
      const described = await describedText(field);
      expect(described).toContain(
        say(
          language,
          'يجب أن يكون هذا في سطر واحد، بلا رموز تحكم.',
          'This must be on one line, without control characters.',
        ),
      );
    },
  },
  {
    name: "a doctor's name past its bound, refused under its field",
    hash: '#/settings/staff',
    table: {
      doctors_list: { ok: [] },
      chairs_list: { ok: [] },
      doctor_save: {
        error: { code: 'text_too_long', message: 'validation failed: text_too_long', member: 'nameEn', limit: 200 },
      },
    },
    reach: async (page, language) => {
      await page.getByRole('button', { name: say(language, 'إضافة طبيب', 'Add doctor'), exact: true }).click();
      const dialog = page.getByRole('dialog');
      const field = dialog.getByLabel(say(language, 'الاسم (إنجليزي)', 'Name (English)'), { exact: true });
      await field.fill('x'.repeat(201));
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
      const described = await describedText(field);
      expect(described).toContain(
        say(language, 'النص طويل جدًا: حتى 200 حرف.', 'That text is too long: at most 200 characters.'),
      );
    },
  },
  {
    name: 'the patient file, End and Home keeping the tab they reach inside the strip',
    hash: '#/patients/p-1',
    table: {
      patients_get: { ok: patient },
      alerts_get: { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } },
      chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
    },
    reach: async (page) => {
      // The focused tab lies wholly inside its strip, clear of the cue at either edge.
      const focusedInView = () =>
        page.waitForFunction(() => {
          const tab = document.activeElement;
          const list = tab?.closest('[role="tablist"]');
          if (!tab || !list || tab.getAttribute('aria-selected') !== 'true') return false;
          const box = list.getBoundingClientRect();
          const rect = tab.getBoundingClientRect();
          const covered = [...(list.parentElement?.querySelectorAll('[data-scroll-cue]') ?? [])].some((cue) => {
            const shade = cue.getBoundingClientRect();
            return rect.left < shade.right - 0.5 && rect.right > shade.left + 0.5;
          });
          return rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5 && !covered;
        });
      await page.getByRole('tab', { selected: true }).first().focus();
      await page.keyboard.press('End');
      await focusedInView();
      await page.keyboard.press('Home');
      await focusedInView();
      await page.keyboard.press('End');
      await focusedInView();
    },
  },
  {
    name: "the review screen's three tabs, moved by the arrow keys",
    hash: '#/conflicts',
    table: {
      conflicts_counts: { ok: { overwritten: 0, schedule: 0, numbers: 0, duplicates: 0 } },
      ...NO_CONFLICTS,
    },
    reach: async (page, language) => {
      await page.getByRole('tab', { selected: true }).focus();
      await page.keyboard.press(language === 'ar' ? 'ArrowLeft' : 'ArrowRight');
      await page.getByRole('tab', { name: say(language, 'أرقام مكررة', 'Repeated numbers'), selected: true }).waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-selected') === 'true');
      expect(
        await page.getByRole('tab').evaluateAll((tabs) => tabs.map((tab) => (tab as HTMLElement).tabIndex)),
      ).toEqual([-1, 0, -1]);
    },
  },
  {
    name: 'the void dialog, its dismiss button saying Back',
    hash: '#/invoices/i-1',
    table: {
      ...invoiceScreen(testInvoice()),
      billing_bucket_balance: { ok: { chargedPt: 100_000, paidPt: 0, remainingPt: 100_000 } },
      invoice_void_check: { ok: { paidPt: 0, billedAfterPt: 0, excessPt: 0 } },
    },
    reach: async (page, language) => {
      await page.getByRole('button', { name: say(language, 'إلغاء الفاتورة', 'Void invoice'), exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('textbox').waitFor();
      await dialog.getByRole('button', { name: say(language, 'رجوع', 'Back'), exact: true }).waitFor();
    },
  },
  {
    name: 'an invoice line added with its quantity in Eastern Arabic digits, by Enter',
    hash: '#/invoices/i-1',
    table: {
      ...invoiceScreen(testInvoice({ status: 'draft', number: null, issuedAt: null })),
      billing_bucket_balance: { ok: { chargedPt: 0, paidPt: 0, remainingPt: 0 } },
      invoice_add_line: { ok: null },
    },
    reach: async (page, language, bridge) => {
      await page.getByRole('button', { name: say(language, 'إضافة بند', 'Add line'), exact: true }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByLabel(say(language, 'الاسم (عربي)', 'Name (Arabic)'), { exact: true }).fill('تنظيف جير');
      await dialog.getByLabel(say(language, 'الكمية', 'Quantity'), { exact: true }).fill('٠');
      await dialog.getByLabel(say(language, 'سعر الوحدة', 'Unit price'), { exact: false }).fill('١٥٠');
      await page.keyboard.press('Enter');
      // Out of range, said under the field it belongs to.
      const quantity = dialog.getByLabel(say(language, 'الكمية', 'Quantity'), { exact: true });
      await expect.poll(() => quantity.getAttribute('aria-invalid')).toBe('true');
      expect(
        await quantity.evaluate(
          (field) => document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent,
        ),
      ).toMatch(say(language, /^أدخل كمية من/, /^Enter a quantity from/));
      expect(await accessibilityViolations(page)).toEqual([]);
      await quantity.fill('٢');
      await page.keyboard.press('Enter');
      await expect
        .poll(() =>
          bridge.calls
            .filter((call) => call.command === 'invoice_add_line')
            .map((call) => (call.args.input as { qty: number }).qty),
        )
        .toEqual([2]);
    },
  },
  {
    name: "the appointment's cancel reason, confirmed by Enter",
    hash: '#/calendar',
    table: {
      ...calendarAnswers((day) => [appointmentRow('a-1', { date: day })]),
      appointment_get: { ok: { appointment: appointmentRow('a-1'), history: [], undo: null } },
      appointment_set_status: { ok: null },
    },
    reach: async (page, language, bridge) => {
      await page.locator('[data-appointment="a-1"]').first().click();
      const dialog = page.getByRole('dialog');
      await dialog
        .getByRole('button', { name: say(language, 'إلغاء الموعد', 'Cancel appointment'), exact: true })
        .click();
      const reason = page
        .getByRole('dialog')
        .getByLabel(say(language, 'سبب الإلغاء', 'Reason for cancelling'), { exact: true });
      await reason.waitFor();
      await page
        .getByRole('dialog')
        .getByRole('button', { name: say(language, 'رجوع', 'Back'), exact: true })
        .waitFor();
      expect(await accessibilityViolations(page)).toEqual([]);
      await reason.fill('called');
      await page.keyboard.press('Enter');
      await expect.poll(() => bridge.calls.filter((call) => call.command === 'appointment_set_status').length).toBe(1);
    },
  },
  {
    name: "the restore's replace step, run by Enter in the typed clinic name",
    hash: '#/backup',
    table: {
      backup_overview: { ok: backupOverview() },
      restore_pick: { ok: { ...restoreInspection(), sameOrg: false, ownComputer: false } },
      restore_apply: {
        error: { code: 'restore_confirm_mismatch', message: 'validation failed: restore_confirm_mismatch' },
      },
    },
    reach: async (page, language, bridge) => {
      await page
        .getByRole('button', { name: say(language, 'اختر ملف نسخة احتياطية…', 'Choose a backup file…'), exact: true })
        .click();
      await page
        .getByLabel(say(language, /^للتأكيد، اكتب اسم العيادة/, /^To confirm, type the clinic name/))
        .fill('al noor');
      await page.keyboard.press('Enter');
      await expect.poll(() => bridge.calls.filter((call) => call.command === 'restore_apply').length).toBe(1);
      await page
        .getByText(say(language, /اسم العيادة الذي كتبته/, /The clinic name you typed does not match/))
        .first()
        .waitFor();
    },
  },
  {
    name: 'the record-work dialog of a surface procedure, which asks for a surface',
    hash: '#/visits/v-1',
    table: {
      visit_get: { ok: testVisit() },
      alerts_get: { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } },
      patients_get: { ok: patient },
      chart_meta: { ok: { numbering: 'fdi', teeth: [{ fdi: 16, label: '16', primary: false }] } },
      visits_list: { ok: [] },
      plans_list: { ok: [] },
      procedure_categories_list: { ok: [] },
      procedures_list: {
        ok: [
          {
            id: 'filling',
            nameAr: 'حشو كومبوزيت',
            nameEn: 'Composite filling',
            code: null,
            defaultDurationMin: 30,
            defaultPricePt: 85_000,
            categoryId: null,
            scope: 'surface',
            chartEffect: 'filling',
            active: true,
            vatExempt: false,
          },
        ],
      },
    },
    reach: async (page, language) => {
      await page.getByRole('button', { name: say(language, 'تسجيل إجراء آخر', 'Record another procedure') }).click();
      const dialog = page.getByRole('dialog');
      await dialog
        .getByRole('combobox', { name: say(language, 'الإجراء', 'Procedure'), exact: true })
        .selectOption('filling');
      await dialog.getByRole('combobox', { name: say(language, 'السن', 'Tooth'), exact: true }).selectOption('16');
      const surfaces = dialog.getByRole('group', { name: say(language, 'الأسطح', 'Surfaces') });
      await surfaces
        .getByText(say(language, /^اختر سطحًا واحدًا على الأقل\./, /^Choose at least one surface\./))
        .waitFor();
      await surfaces.getByRole('button', { name: 'O', exact: true }).focus();
      await page.keyboard.press('Enter');
      expect(await surfaces.getByRole('button', { name: 'O', exact: true }).getAttribute('aria-pressed')).toBe('true');
    },
  },
  {
    name: "the user guide's money steps, correcting with Correct invoice",
    hash: '#/help',
    table: {},
    reach: async (page, language) => {
      await page.getByText(say(language, /استخدم «تصحيح الفاتورة»/, /use "Correct invoice"/)).waitFor();
    },
  },
];

// The texts that describe a field, as a screen reader reads them with it.
function describedText(field: Locator): Promise<string> {
  return field.evaluate((input) =>
    (input.getAttribute('aria-describedby') ?? '')
      .split(' ')
      .map((id) => document.getElementById(id)?.textContent ?? '')
      .join(' '),
  );
}

// This computer beside the front desk's two identities, the one before its restore and the one after.
function issuerOverview() {
  const device = (id: string, name: string, change: Record<string, unknown> = {}) => ({
    id,
    name,
    isThisDevice: false,
    status: 'active',
    lastSeenAt: null,
    appVersion: null,
    joinedAt: 0,
    isFormerThisDevice: false,
    restoredAs: null,
    ...change,
  });
  return {
    status: {
      issuerDeviceId: 'd-after',
      isIssuer: false,
      lastIssued: 3060,
      next: 3061,
      handoffToDeviceId: null,
      epoch: 2,
    },
    devices: [
      device('d-here', 'Surgery', { isThisDevice: true }),
      device('d-before', 'Reception', { status: 'discarded', restoredAs: 'd-after' }),
      device('d-after', 'Reception'),
    ],
    takeoverGap: 50,
    cloudAvailable: true,
    highestNumberSeen: 3060,
    restoredFrom: null,
  };
}

describe('changed screens at 1024×640', () => {
  for (const language of ['ar', 'en'] as const) {
    for (const screen of CHANGED) {
      it(`reads ${screen.name} in ${language}`, async () => {
        const { page, problems, bridge } = await open(language, screen.hash, screen.table);
        await screen.reach(page, language, bridge);
        expect(await accessibilityViolations(page)).toEqual([]);
        expect(problems).toEqual([]);
        await page.close();
      });
    }

    it(`reads the sign-in screen, which names the window, in ${language}`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      await installBridge(page, fakeClinic({ language }).handlers);
      await page.goto(stage.server.origin + '/');
      await page.getByRole('heading', { name: say(language, 'تسجيل الدخول', 'Sign in'), exact: true }).waitFor();
      await expect.poll(() => page.title()).toBe(say(language, 'تسجيل الدخول — Quillora', 'Sign in — Quillora'));
      expect(await accessibilityViolations(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
