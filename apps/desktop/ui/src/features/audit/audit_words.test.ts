// An audit entry's stored codes read as the words the other screens use for
// them, in both languages, each by its table and column; file numbers,
// sizes, rates and the clinic's settings as the screens write them.
import { describe, expect, it } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { formatNumber, formatPlain } from '../../lib/format/numbers';
import { formatMinuteOfDay } from '../../shared/format/datetime';
import { sizeText } from '../../shared/format/size';
import { formatAuditValue, type AuditValueFormat } from './audit_value';
import { auditWords } from './audit_words';

const i18n = initTranslations('en');

function formatFor(language: 'ar' | 'en', table: string): AuditValueFormat {
  const t = i18n.getFixedT(language);
  const prefs = { lang: language, digits: 'latn', timeZone: 'Africa/Cairo' } as const;
  const number = (value: number) => formatNumber(value, prefs);
  return {
    hidden: 'hidden',
    dateTime: (instant) => `date(${instant})`,
    money: (piastres) => `money(${piastres})`,
    number,
    plain: (value) => formatPlain(value, prefs),
    size: sizeText,
    word: auditWords(t, { language, number, clock: (minute) => formatMinuteOfDay(minute, prefs) }, table),
    labels: {},
    severity: (code) => code,
    bilingual: (ar, en) => en ?? ar ?? '',
  };
}

// A whole row as an insert stores it, shown one member a line.
const row = (members: Record<string, unknown>) => JSON.stringify(members);

describe('the words of an audit entry', () => {
  it.each([
    ['invoices', row({ status: 'draft' }), ['status: Draft'], ['status: مسودة']],
    ['patients', row({ gender: 'f' }), ['gender: Female'], ['gender: أنثى']],
    [
      'appointment_status_events',
      row({ from_status: 'arrived', to_status: 'in_chair' }),
      ['from_status: Arrived', 'to_status: In chair'],
      ['from_status: وصل', 'to_status: على الكرسي'],
    ],
    [
      'procedures_catalog',
      row({ scope: 'tooth', chart_effect: 'filling' }),
      ['scope: A tooth', 'chart_effect: Filling'],
      ['scope: سن', 'chart_effect: حشو'],
    ],
    ['invoices', row({ applies_to: 'visit' }), ['applies_to: Visit'], ['applies_to: الزيارة']],
    ['installment_plans', row({ applies_to: 'invoice' }), ['applies_to: Invoice'], ['applies_to: فاتورة']],
    // One column name, the word of its own table.
    ['treatment_plans', row({ status: 'draft' }), ['status: Draft'], ['status: مسودة']],
    ['visits', row({ status: 'open' }), ['status: Open'], ['status: مفتوحة']],
    ['treatment_plan_items', row({ status: 'declined' }), ['status: Patient declined'], ['status: رفض المريض']],
    ['tooth_findings', row({ condition: 'rct' }), ['condition: Root canal (RCT)'], ['condition: علاج جذور (RCT)']],
    ['clinical_images', row({ kind: 'xray' }), ['kind: X-ray'], ['kind: أشعة']],
    ['devices', row({ status: 'discarded' }), ['status: no longer in use'], ['status: لم يعد مستخدمًا']],
    ['users', row({ is_owner: 1, active: 0 }), ['is_owner: Yes', 'active: No'], ['is_owner: نعم', 'active: لا']],
    // A code no screen names, and one of a table with no words, stay as stored.
    ['invoices', row({ status: 'weird' }), ['status: weird'], ['status: weird']],
    ['chairs', row({ status: 'draft' }), ['status: draft'], ['status: draft']],
    // Numbers by what they are.
    ['patients', row({ file_number: 3061 }), ['file_number: 3061'], ['file_number: 3061']],
    [
      'backup',
      row({ bytes: 1_537_701, blobs: 1200 }),
      ['bytes: 1.5 MB', 'blobs: 1,200'],
      ['bytes: 1.5 MB', 'blobs: 1,200'],
    ],
    ['invoices', row({ vat_rate_bp: 1400 }), ['vat_rate_bp: 14%'], ['vat_rate_bp: 14%']],
    ['doctor_schedules', row({ weekday: 6 }), ['weekday: Saturday'], ['weekday: السبت']],
    // The clinic's settings by their names and values on the settings screen.
    [
      'org_settings',
      row({ key: 'vat_enabled', value: 'false' }),
      ['key: Charge VAT on invoices', 'value: No'],
      ['key: احتساب ضريبة القيمة المضافة على الفواتير', 'value: لا'],
    ],
    [
      'org_settings',
      row({ key: 'vat_rate_bp', value: '1400' }),
      ['key: VAT rate', 'value: 14%'],
      ['key: نسبة الضريبة', 'value: 14%'],
    ],
    [
      'org_settings',
      row({ key: 'weekend_days', value: '[5,6]' }),
      ['key: Clinic closed on', 'value: Friday, Saturday'],
      ['key: أيام إغلاق العيادة', 'value: الجمعة، السبت'],
    ],
    [
      'org_settings',
      row({ key: 'tooth_numbering', value: '"fdi"' }),
      ['key: Tooth numbering', 'value: FDI (two-digit, e.g. 11, 36)'],
      ['key: نظام ترقيم الأسنان', 'value: FDI (رقمان، مثل ١١ و٣٦)'],
    ],
    [
      'org_settings',
      row({ key: 'calendar_end_min', value: '1440' }),
      ['key: Calendar shows until', 'value: Midnight'],
      ['key: ينتهي التقويم عند', 'value: منتصف الليل'],
    ],
    [
      'org_settings',
      row({ key: 'timezone', value: '"Africa/Cairo"' }),
      ['key: Time zone', 'value: Cairo'],
      ['key: المنطقة الزمنية', 'value: القاهرة'],
    ],
    [
      'org_settings',
      row({ key: 'unknown_key', value: '"x"' }),
      ['key: unknown_key', 'value: x'],
      ['key: unknown_key', 'value: x'],
    ],
  ])('%s %s', (table, stored, english, arabic) => {
    expect(formatAuditValue(stored, null, formatFor('en', table))).toEqual(english);
    expect(formatAuditValue(stored, null, formatFor('ar', table))).toEqual(arabic);
  });

  // A change of one column holds the value alone.
  it.each([
    ['appointments', 'status', '"in_chair"', 'In chair'],
    ['file_number_state', 'last_issued', '3061', '3061'],
    ['org_settings', 'value', JSON.stringify('true'), 'Yes'],
    ['org_settings', 'value', JSON.stringify('1500'), '1,500'],
    ['patients', 'gender', '"m"', 'Male'],
  ])('%s.%s %s reads "%s"', (table, field, stored, english) => {
    expect(formatAuditValue(stored, field, formatFor('en', table))).toEqual([english]);
  });
});
