import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { en } from '../../app/i18n/dictionaries';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { AUDIT_AREAS, AuditScreen, type AuditEntry } from './AuditScreen';

const entry = (id: string, at: number, change: Partial<AuditEntry> = {}): AuditEntry => ({
  id,
  at,
  userId: 'u1',
  username: 'owner',
  deviceId: 'd1',
  deviceName: 'Front desk',
  tbl: 'patient_categories',
  rowId: 'r1',
  op: 'update',
  field: 'name_en',
  oldValue: '"Old"',
  newValue: '"New"',
  source: 'local',
  ...change,
});

describe('audit screen', () => {
  let bridge: FakeBridge;
  let log: AuditEntry[];
  beforeEach(() => {
    bridge = installFakeBridge();
    log = [];
    // Newest first, then by id descending; the cursor continues after (before, beforeId).
    bridge.answer('audit_list', (args) => {
      const filter = args.filter as { tbl: string | null; before: number | null; beforeId?: string; limit: number };
      const ordered = log
        .filter((e) => filter.tbl === null || e.tbl === filter.tbl)
        .sort((a, b) => b.at - a.at || (a.id < b.id ? 1 : -1));
      const after = ordered.filter(
        (e) =>
          filter.before === null ||
          e.at < filter.before ||
          (filter.beforeId !== undefined && e.at === filter.before && e.id < filter.beforeId),
      );
      return { ok: after.slice(0, filter.limit) };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = () => renderScreen(<AuditScreen />, { language: 'en', bootstrap: testBootstrap({ digits: 'latn' }) });

  it('offers all areas and the seven tables by name', async () => {
    show();
    const choice = await screen.findByRole('combobox', { name: 'Area' });
    const names = within(choice)
      .getAllByRole('option')
      .map((option) => option.textContent);
    const tables = en.tables as Record<string, string>;
    expect(names).toEqual(['All areas', ...AUDIT_AREAS.map((tbl) => tables[tbl])]);
    await screen.findByText('No entries.');
  });

  it('shows the author, the system, named operations and the change with its arrow', async () => {
    log = [
      entry('e3', 3000, {
        op: 'insert',
        field: null,
        oldValue: null,
        newValue: '{"name_en":"Gold","deleted_at":null}',
      }),
      entry('e2', 2000, {
        op: 'backup',
        username: null,
        userId: null,
        deviceName: null,
        tbl: 'backup',
        field: 'manual',
        oldValue: null,
        newValue: '{"blobs":0,"bytes":2048,"file":"quillora-20261231-0900-manual.qlbak","pruned":0}',
      }),
      entry('e1', 1000, { tbl: 'users', field: 'pin_hash', oldValue: '"[redacted]"', newValue: '"[redacted]"' }),
    ];
    show();
    await waitFor(() => expect(document.querySelector('tbody tr [data-change]')?.textContent).toBe('name_en: Gold'));
    const rows = [...document.querySelectorAll('tbody tr')] as HTMLElement[];
    // The column name isolated in its member's line, which takes the value's direction.
    expect(rows[0].querySelector('[data-change] [dir="auto"] > bdi')?.textContent).toBe('name_en');
    expect(within(rows[0]).getByText('Created')).toBeTruthy();
    expect(within(rows[0]).getByText('Front desk')).toBeTruthy();
    expect(within(rows[1]).getByText('System')).toBeTruthy();
    expect(within(rows[1]).getByText('Backups')).toBeTruthy();
    expect(within(rows[1]).getByText('Backed up')).toBeTruthy();
    expect(within(rows[1]).getByText('Manual')).toBeTruthy();
    expect([...rows[1].querySelectorAll('[data-change] .block')].map((line) => line.textContent)).toContain(
      'file: quillora-20261231-0900-manual.qlbak',
    );
    expect(rows[1].querySelector('[data-change]')?.textContent).not.toContain('→');
    expect(rows[2].querySelector('[data-change]')?.textContent).toBe('hidden  →  hidden');
    expect(bridge.calls[0].args).toEqual({
      filter: { tbl: null, rowId: null, userId: null, before: null, limit: 100 },
    });
  });

  it.each([
    // 22:30 UTC on the 31st is already the 1st in Cairo.
    ['en', 'qty: 1', 'unit_price_pt: 600.00', 'performed_at: 1 Jan 2027, 00:30', 'Performed work'],
    ['ar', 'qty: ١', 'unit_price_pt: ٦٠٠٫٠٠', 'performed_at: ٠١‏/٠١‏/٢٠٢٧، ١٢:٣٠ ص', 'الأعمال المنفذة'],
  ] as const)('reads money, clinic-zone times and row labels in %s', async (language, qty, price, time, area) => {
    const VISIT = '0190aaaa-0000-7000-8000-000000000001';
    log = [
      entry('p1', 1000, {
        tbl: 'performed_procedures',
        op: 'insert',
        field: null,
        oldValue: null,
        newValue: JSON.stringify({ visit_id: VISIT, qty: 1, unit_price_pt: 60000, performed_at: 1798756200000 }),
        labels: { [VISIT]: '2026-12-31 Pain' },
      }),
    ];
    renderScreen(<AuditScreen />, {
      language,
      bootstrap: testBootstrap({ digits: language === 'ar' ? 'arab' : 'latn', timezone: 'Africa/Cairo' }),
    });
    const change = await waitFor(() => {
      const cell = document.querySelector('[data-change]');
      expect(cell).not.toBeNull();
      return cell as HTMLElement;
    });
    const lines = [...change.querySelectorAll('.block')].map((line) => line.textContent);
    expect(lines).toEqual(['visit_id: 2026-12-31 Pain', qty, price, time]);
    expect(within(document.querySelector('tbody tr') as HTMLElement).getByText(area)).toBeTruthy();
  });

  it.each([
    ['en', 'Alert acknowledgements', 'alerts: Critical: Penicillin; Diabetic (Insulin)'],
    ['ar', 'الاطلاع على التنبيهات', 'alerts: حرج: Penicillin; سكري (Insulin)'],
  ] as const)('reads an acknowledgement as the alerts it saw in %s', async (language, area, seen) => {
    const alerts = {
      auto: [{ answer: 'Insulin', questionId: 'q1', textAr: 'سكري', textEn: 'Diabetic' }],
      manual: [{ active: true, id: 'a1', severity: 'critical', text: 'Penicillin' }],
    };
    log = [
      entry('k1', 1000, {
        tbl: 'alert_acknowledgements',
        op: 'insert',
        field: null,
        oldValue: null,
        newValue: JSON.stringify({ patient_id: 'p1', alerts: JSON.stringify(alerts) }),
        labels: { p1: '7 - Karim' },
      }),
    ];
    renderScreen(<AuditScreen />, { language });
    const row = await screen.findByRole('row', { name: new RegExp(area) });
    const lines = [...row.querySelectorAll('[data-change] .block')].map((line) => line.textContent);
    expect(lines).toEqual(['patient_id: 7 - Karim', seen]);
  });

  it.each([
    ['en', 'VAT rate', 'Doctors on phone', 'Off  →  On'],
    ['ar', 'نسبة الضريبة', 'الأطباء على الهاتف', 'متوقف  →  مفعّل'],
  ] as const)('names the setting whose value alone changed in %s', async (language, vat, phones, turnedOn) => {
    const setting = (id: string, settingKey: string | null, oldValue: string, newValue: string) =>
      entry(id, 1000, { tbl: 'org_settings', field: 'value', settingKey, oldValue, newValue });
    log = [
      setting('s3', 'vat_rate_bp', JSON.stringify('1400'), JSON.stringify('1500')),
      setting('s2', 'doctor_phone_access', JSON.stringify('false'), JSON.stringify('true')),
      // A row deleted since names no setting: its value reads by itself.
      setting('s1', null, JSON.stringify('1400'), JSON.stringify('1500')),
    ];
    renderScreen(<AuditScreen />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(3));
    const read = (row: Element) => {
      const cells = row.querySelectorAll('td');
      return [cells[4].textContent, row.querySelector('[data-change]')?.textContent];
    };
    expect([...document.querySelectorAll('tbody tr')].map(read)).toEqual([
      [`${vat}value`, '14%  →  15%'],
      [`${phones}value`, turnedOn],
      ['value', '1,400  →  1,500'],
    ]);
  });

  it('pages by time and id, so a transaction cut by a page boundary is listed whole', async () => {
    // 150 entries of one transaction (one time), then 50 older ones.
    log = [
      ...Array.from({ length: 150 }, (_, i) => entry(`t${String(i).padStart(3, '0')}`, 5000)),
      ...Array.from({ length: 50 }, (_, i) => entry(`o${String(i).padStart(3, '0')}`, 4000 - i)),
    ];
    show();
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(100));
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(200));
    const ids = [...document.querySelectorAll('tbody tr')].map((row) => row.getAttribute('data-row'));
    expect(new Set(ids).size).toBe(200);
    const second = bridge.calls[1].args.filter as Record<string, unknown>;
    expect([second.before, second.beforeId]).toEqual([5000, 't050']);
    // Exactly 200 held: one more press loads an empty page and the button goes.
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Load more' })).toBeNull());
  });

  it('starts a new list when an area is chosen', async () => {
    log = [entry('u1', 10, { tbl: 'users', field: 'display_name_en' }), entry('c1', 5)];
    show();
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(2));
    fireEvent.change(screen.getByRole('combobox', { name: 'Area' }), { target: { value: 'users' } });
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(1));
    expect((bridge.calls.at(-1)?.args.filter as Record<string, unknown>).tbl).toBe('users');
  });
});
