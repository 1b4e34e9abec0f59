// An audit entry's stored codes read as the words the other screens use for
// them, in both languages, each by its table and column; file numbers,
// sizes, rates and the clinic's settings as the screens write them.
import { describe, expect, it } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { formatNumber, formatPlain } from '../../lib/format/numbers';
import { formatMinuteOfDay } from '../../shared/format/datetime';
import { sizeText } from '../../shared/format/size';
import { formatAuditValue, type AuditValueFormat } from './audit_value';
import { auditWords, settingName } from './audit_words';

const i18n = initTranslations('en');

function formatFor(language: 'ar' | 'en', table: string, settingKey: string | null = null): AuditValueFormat {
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
    word: auditWords(t, { language, number, clock: (minute) => formatMinuteOfDay(minute, prefs) }, table, settingKey),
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
    // A file merge: what moved and which file each field came from, in the merge screen's words.
    [
      'patient_merges',
      row({
        moved_counts: JSON.stringify({
          phones: 1,
          answers: 0,
          alerts: 2,
          attachments: 1,
          appointments: 3,
          clinical: 1200,
        }),
        field_choices: JSON.stringify({
          nameAr: 'survivor',
          nameEn: 'merged',
          gender: 'survivor',
          dateOfBirth: 'merged',
          nationalId: 'survivor',
          address: 'survivor',
          categoryId: 'survivor',
          notes: 'survivor',
        }),
      }),
      [
        'moved_counts: Moved to the kept file: 1 phone numbers, 0 medical answers, 2 alerts, 1 attachments, 3 appointments, 1,200 clinical records',
        'field_choices: From the file kept: Name (Arabic), Gender, National ID, Address, Patient category, Notes; From the file merged in: Name (English), Date of birth',
      ],
      [
        'moved_counts: نُقل إلى الملف المُحتفَظ به: 1 أرقام هاتف، 0 إجابات تاريخ مرضي، 2 تنبيهات، 1 مرفقات، 3 مواعيد، 1,200 سجلات سريرية',
        'field_choices: من الملف المُحتفَظ به: الاسم (عربي)، النوع، الرقم القومي، العنوان، فئة المريض، ملاحظات؛ من الملف المدموج: الاسم (إنجليزي)، تاريخ الميلاد',
      ],
    ],
    // A merge record this screen cannot read stays as stored, member by member.
    [
      'patient_merges',
      row({ moved_counts: JSON.stringify({ phones: 1 }), field_choices: JSON.stringify({ nameAr: 'both' }) }),
      ['moved_counts: phones: 1', 'field_choices: nameAr: both'],
      ['moved_counts: phones: 1', 'field_choices: nameAr: both'],
    ],
    // A computer's key by the beginning of its hex.
    [
      'devices',
      row({ device_pubkey: '9f3a0c7be41d22aa'.repeat(4) }),
      ['device_pubkey: Key \u20669F3A 0C7B E41D 22AA…\u2069'],
      ['device_pubkey: المفتاح \u20669F3A 0C7B E41D 22AA…\u2069'],
    ],
    [
      'devices',
      row({ device_pubkey: 'ABCD12' }),
      ['device_pubkey: Key \u2066ABCD 12\u2069'],
      ['device_pubkey: المفتاح \u2066ABCD 12\u2069'],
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

  // A change of a setting's value alone holds neither its key nor its name:
  // the entry brings the key its row holds, and both sides read by it.
  const change = (value: string) => JSON.stringify(value);
  const logo = JSON.stringify('data:image/png;base64,' + 'A'.repeat(4096));
  it.each([
    ['vat_rate_bp', '1400', '1500', ['VAT rate', '14%', '15%'], ['نسبة الضريبة', '14%', '15%']],
    [
      'vat_enabled',
      'false',
      'true',
      ['Charge VAT on invoices', 'No', 'Yes'],
      ['احتساب ضريبة القيمة المضافة على الفواتير', 'لا', 'نعم'],
    ],
    // A flag whose screen says On and Off.
    [
      'doctor_phone_access',
      'true',
      'false',
      ['Doctors on phone', 'On', 'Off'],
      ['الأطباء على الهاتف', 'مفعّل', 'متوقف'],
    ],
    [
      'default_language',
      '"ar"',
      '"en"',
      ['Default language', 'العربية', 'English'],
      ['اللغة الافتراضية', 'العربية', 'English'],
    ],
    [
      'digits',
      '"latn"',
      '"arab"',
      ['Digits', 'Western (0123)', 'Eastern Arabic (٠١٢٣)'],
      ['شكل الأرقام', 'غربية (0123)', 'عربية مشرقية (٠١٢٣)'],
    ],
    [
      'timezone',
      '"Africa/Cairo"',
      '"Not/AZone"',
      ['Time zone', 'Cairo', 'Not/AZone'],
      ['المنطقة الزمنية', 'القاهرة', 'Not/AZone'],
    ],
    // The logo, half a megabyte of text at most, by the size of its picture.
    ['print_logo', 'null', logo, ['Logo', '∅', '3 KB'], ['الشعار', '∅', '3 KB']],
    // A key no screen names is shown as it is stored, its value as itself.
    ['unknown_key', '"x"', '7', ['unknown_key', 'x', '7'], ['unknown_key', 'x', '7']],
  ])('a change of %s', (key, before, after, english, arabic) => {
    for (const [language, [name, old, now]] of [
      ['en', english],
      ['ar', arabic],
    ] as const) {
      const format = formatFor(language, 'org_settings', key);
      const stored = (value: string) => (value === 'null' ? 'null' : change(value));
      expect([
        settingName(i18n.getFixedT(language), key),
        ...formatAuditValue(stored(before), 'value', format),
        ...formatAuditValue(stored(after), 'value', format),
      ]).toEqual([name, old, now]);
    }
  });

  // Without the key (a row deleted since, or one not on this computer) the
  // value reads by its JSON alone; another table's `value` column is not a setting's.
  it.each([
    ['org_settings', null, ['1,400', 'Yes']],
    ['patient_medical_answers', 'vat_rate_bp', ['1400', 'true']],
  ])('%s with the key %s', (table, key, english) => {
    const format = formatFor('en', table, key);
    expect([change('1400'), change('true')].flatMap((stored) => formatAuditValue(stored, 'value', format))).toEqual(
      english,
    );
  });
});
