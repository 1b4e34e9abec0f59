// The words an audit entry shows for the codes its values store: for each
// table and column, the dictionary key of each code, always the word the
// screen that edits or shows the record already uses for it; and the names
// and values of the clinic's settings as the settings screen gives them.
import type { TFunction } from 'i18next';
import { CONDITIONS } from '../../shared/chart/chart';
import { weekdayName } from '../../shared/format/calendar';
import { basisPointsToInput } from '../../shared/format/percent';
import { sizeText } from '../../shared/format/size';
import { zoneNameKey } from '../../shared/format/zones';
import { MERGE_FIELD_LABELS, MERGE_FIELDS } from '../merge';

// A code's dictionary key, by code.
type CodeKeys = Readonly<Record<string, string>>;

const keysOf = (group: string, codes: readonly string[]): CodeKeys =>
  Object.fromEntries(codes.map((code) => [code, `${group}.${code}`]));

const APPOINTMENT_STATUS = keysOf('appt.status', ['booked', 'arrived', 'in_chair', 'done', 'no_show', 'cancelled']);
const CHART_CONDITION = keysOf('chart.condition', CONDITIONS);
const ARCH = keysOf('plans.archs', ['upper', 'lower']);
const APPLIES_TO: CodeKeys = { visit: 'billing.visit', plan: 'billing.plan', invoice: 'billing.kinds.invoice' };
const DISCOUNT_KIND: CodeKeys = { percent: 'billing.discountPercent', amount: 'billing.discountAmount' };
const LANGUAGE = keysOf('lang', ['ar', 'en']);

export const CODE_KEYS: Readonly<Record<string, Readonly<Record<string, CodeKeys>>>> = {
  patients: { gender: { m: 'patients.male', f: 'patients.female' } },
  patient_categories: { discount_kind: DISCOUNT_KIND },
  users: { secret_kind: { pin: 'setup.pin', password: 'setup.password' }, preferred_language: LANGUAGE },
  devices: {
    status: { active: 'common.active', revoked: 'issuer.revokedBadge', discarded: 'issuer.discardedBadge' },
  },
  medical_questions: { answer_type: keysOf('questions.types', ['yes_no', 'text', 'single_choice', 'multi_choice']) },
  patient_alerts: { severity: keysOf('alerts.severities', ['info', 'warning', 'critical']) },
  schedule_exceptions: { kind: { off: 'staff.kindOff', custom: 'staff.kindCustom' } },
  procedures_catalog: {
    scope: keysOf('staff.scopes', ['tooth', 'surface', 'arch', 'mouth']),
    chart_effect: CHART_CONDITION,
  },
  appointments: { status: APPOINTMENT_STATUS, kind: { booked: 'appt.status.booked', walk_in: 'appt.walkIn' } },
  appointment_status_events: { from_status: APPOINTMENT_STATUS, to_status: APPOINTMENT_STATUS },
  visits: { status: keysOf('visits.status', ['open', 'closed']) },
  tooth_findings: { condition: CHART_CONDITION },
  treatment_plans: { status: keysOf('plans.status', ['draft', 'accepted', 'completed', 'cancelled']) },
  treatment_plan_items: {
    status: keysOf('plans.itemStatus', ['planned', 'in_progress', 'done', 'declined']),
    arch: ARCH,
  },
  performed_procedures: { arch: ARCH },
  clinical_images: { kind: keysOf('images.kinds', ['xray', 'photo', 'other']) },
  invoices: {
    status: keysOf('billing.status', ['draft', 'issued', 'void']),
    applies_to: APPLIES_TO,
    discount_kind: DISCOUNT_KIND,
  },
  invoice_lines: { arch: ARCH, discount_kind: DISCOUNT_KIND },
  payments: { applies_to: APPLIES_TO },
  installment_plans: { applies_to: APPLIES_TO, status: { active: 'common.active', cancelled: 'billing.cancelled' } },
  print_log: { language: LANGUAGE },
};

// Columns that keep a yes or no as 0 or 1.
const FLAG_COLUMNS = new Set([
  'active',
  'is_owner',
  'is_primary',
  'is_default',
  'vat_exempt',
  'is_copy',
  'is_opening_balance',
]);

// The settings screen's name of each setting.
export const SETTING_NAME_KEYS: Readonly<Record<string, string>> = {
  tooth_numbering: 'settings.toothNumbering',
  week_start: 'settings.weekStart',
  weekend_days: 'settings.weekend',
  timezone: 'settings.timezone',
  currency: 'settings.currency',
  digits: 'settings.digits',
  default_language: 'settings.defaultLanguage',
  auto_lock_minutes: 'settings.autoLock',
  slot_minutes: 'settings.slot',
  default_duration_min: 'settings.defaultDuration',
  calendar_start_min: 'settings.calendarStart',
  calendar_end_min: 'settings.calendarEnd',
  vat_enabled: 'billing.vatEnabled',
  vat_rate_bp: 'billing.vatRate',
  print: 'print.letterhead',
  print_logo: 'print.fields.showLogo',
  doctor_phone_access: 'doctors.title',
};

// The settings screen's words for the values of the settings that keep codes
// (a yes or no by "true" and "false" where the screen has words of its own).
export const SETTING_VALUE_KEYS: Readonly<Record<string, CodeKeys>> = {
  tooth_numbering: keysOf('settings.tooth', ['fdi', 'universal', 'palmer']),
  digits: { latn: 'settings.digitsLatn', arab: 'settings.digitsArab' },
  default_language: LANGUAGE,
  currency: { EGP: 'settings.currencyEgp' },
  doctor_phone_access: { true: 'doctors.on', false: 'doctors.off' },
};

// The name of a setting by its key, as the screen that edits it gives it;
// the key itself where none does.
export function settingName(t: TFunction, key: string): string {
  return Object.hasOwn(SETTING_NAME_KEYS, key) ? t(SETTING_NAME_KEYS[key]) : key;
}

// The size of the picture a data URL holds: the bytes its base64 stands for.
function dataUrlBytes(url: string): number | null {
  const base64 = /^data:[^,]*;base64,([A-Za-z0-9+/]*)=*$/.exec(url);
  return base64 ? Math.floor((base64[1].length * 3) / 4) : null;
}

export interface WordFormat {
  language: 'ar' | 'en';
  number: (value: number) => string;
  clock: (minute: number) => string;
}

// A setting's value as stored (its JSON text), as the settings screen shows
// it; `key` is the setting's own when the entry holds it. Null for a value
// that is no JSON.
function settingValue(t: TFunction, format: WordFormat, key: string | null, stored: string): string | null {
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  const words = key !== null && Object.hasOwn(SETTING_VALUE_KEYS, key) ? SETTING_VALUE_KEYS[key] : undefined;
  if (typeof value === 'string') {
    const zone = key === 'timezone' ? zoneNameKey(value) : null;
    if (zone) return t(zone);
    // The logo, a picture of up to half a megabyte, by its size.
    const bytes = key === 'print_logo' ? dataUrlBytes(value) : null;
    if (bytes !== null) return sizeText(bytes);
    return words && Object.hasOwn(words, value) ? t(words[value]) : value;
  }
  if (typeof value === 'boolean') {
    const code = String(value);
    return t(words && Object.hasOwn(words, code) ? words[code] : value ? 'common.yes' : 'common.no');
  }
  const weekday = (day: unknown) =>
    Number.isInteger(day) && (day as number) >= 1 && (day as number) <= 7
      ? weekdayName(day as number, format.language, 'long')
      : String(day);
  if (Array.isArray(value))
    return key === 'weekend_days' ? value.map(weekday).join(format.language === 'ar' ? '، ' : ', ') : null;
  if (typeof value !== 'number') return null;
  if (key === 'week_start') return weekday(value);
  if (key === 'vat_rate_bp') return `${basisPointsToInput(value)}%`;
  if (key === 'calendar_start_min' || key === 'calendar_end_min')
    return value === 1440 ? t('settings.midnight') : format.clock(value);
  return format.number(value);
}

// The JSON object a column keeps as text, or null.
function storedObject(value: unknown): Readonly<Record<string, unknown>> | null {
  if (typeof value !== 'string') return null;
  try {
    const held: unknown = JSON.parse(value);
    return typeof held === 'object' && held !== null && !Array.isArray(held) ? (held as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const MOVED = ['phones', 'answers', 'alerts', 'attachments', 'appointments', 'clinical'] as const;

// What a merge moved to the kept file, in the merge screen's words; null
// unless every count is there.
function movedCounts(t: TFunction, format: WordFormat, value: unknown): string | null {
  const counts = storedObject(value);
  if (!counts || !MOVED.every((name) => Number.isSafeInteger(counts[name]))) return null;
  return t('audit.merge.moved', Object.fromEntries(MOVED.map((name) => [name, format.number(counts[name] as number)])));
}

// Which file each field of the kept file came from, the fields named as the
// merge screen names them; null for a field or a side it does not know.
function fieldChoices(t: TFunction, format: WordFormat, value: unknown): string | null {
  const choices = storedObject(value);
  if (!choices) return null;
  const names = Object.keys(choices);
  if (!names.every((name) => (MERGE_FIELDS as readonly string[]).includes(name))) return null;
  if (!names.every((name) => choices[name] === 'survivor' || choices[name] === 'merged')) return null;
  const [separator, between] = format.language === 'ar' ? ['، ', '؛ '] : [', ', '; '];
  const from = (side: 'survivor' | 'merged') =>
    MERGE_FIELDS.filter((field) => choices[field] === side).map((field) => t(MERGE_FIELD_LABELS[field]));
  return (['survivor', 'merged'] as const)
    .filter((side) => from(side).length > 0)
    .map((side) => t(`audit.merge.${side}`, { fields: from(side).join(separator) }))
    .join(between);
}

// A computer's public key (the hex of its bytes) by the beginning that tells
// keys apart at a glance, in groups of four.
const FINGERPRINT_DIGITS = 16;
function keyFingerprint(t: TFunction, value: unknown): string | null {
  if (typeof value !== 'string' || !/^[0-9A-Fa-f]+$/.test(value)) return null;
  const groups =
    value
      .slice(0, FINGERPRINT_DIGITS)
      .toUpperCase()
      .match(/.{1,4}/g) ?? [];
  const fingerprint = groups.join(' ') + (value.length > FINGERPRINT_DIGITS ? '…' : '');
  // Isolated left to right, so that its ellipsis stays at its end in Arabic.
  return t('audit.deviceKey', { fingerprint: `\u2066${fingerprint}\u2069` });
}

// The screen word of the value of `column` in an entry of `table`, or null
// when none applies; `row` is the whole row the value stands in, when the
// entry holds one, and `settingKey` the setting an entry of a settings row
// is about, which a change of its value alone does not hold.
export function auditWords(t: TFunction, format: WordFormat, table: string, settingKey: string | null = null) {
  const columns = CODE_KEYS[table] ?? {};
  return (column: string, value: unknown, row: Readonly<Record<string, unknown>> | null): string | null => {
    if (table === 'org_settings') {
      if (column === 'key' && typeof value === 'string')
        return Object.hasOwn(SETTING_NAME_KEYS, value) ? settingName(t, value) : null;
      if (column === 'value' && typeof value === 'string') {
        const key = row === null ? settingKey : typeof row.key === 'string' ? row.key : null;
        return settingValue(t, format, key, value);
      }
    }
    if (table === 'patient_merges' && column === 'moved_counts') return movedCounts(t, format, value);
    if (table === 'patient_merges' && column === 'field_choices') return fieldChoices(t, format, value);
    if (table === 'devices' && column === 'device_pubkey') return keyFingerprint(t, value);
    if (typeof value === 'boolean') return t(value ? 'common.yes' : 'common.no');
    if (FLAG_COLUMNS.has(column) && (value === 0 || value === 1)) return t(value === 1 ? 'common.yes' : 'common.no');
    const keys = columns[column];
    if (typeof value === 'string' && keys && Object.hasOwn(keys, value)) return t(keys[value]);
    if (table === 'doctor_schedules' && column === 'weekday' && Number.isInteger(value))
      return weekdayName(value as number, format.language, 'long');
    return null;
  };
}
