// The display text of one stored audit value: the log keeps JSON texts, and
// secrets arrive already replaced by the marker "[redacted]". A stored code
// reads as the word the other screens use for it, money columns (by their
// _pt suffix) as money, rates (_bp) as percentages, time columns (_at, epoch
// ms) as dates, file numbers as the plain numbers every screen shows, sizes
// as sizes, row ids as the rows' labels, and JSON (also JSON kept as text
// inside a column) as one line per member; the alerts an acknowledgement saw
// read as the alerts the dialog showed.
import { basisPointsToInput } from '../../shared/format/percent';

const REDACTED = '[redacted]';
const MONEY_NAME = /(_pt|Pt)$/;
const RATE_NAME = /_bp$/;
const TIME_NAME = /(_at|At)$/;
const FILE_NUMBER_NAME = /^(file_number|last_issued|handoff_at_number)$/;
const SIZE_NAME = /(^bytes|_bytes)$/;

type Row = Readonly<Record<string, unknown>>;

export interface AuditValueFormat {
  hidden: string;
  dateTime: (instant: number) => string;
  money: (piastres: number) => string;
  number: (value: number) => string;
  // A file number, as the screens write one: no grouping.
  plain: (value: number) => string;
  // A size in bytes, as the screens write one.
  size: (bytes: number) => string;
  // The screen word of a column's stored value (a code, a flag, a setting),
  // `row` being the row the value stands in when the entry holds it; null
  // when it has none.
  word: (column: string, value: unknown, row: Row | null) => string | null;
  // Row ids the entry's values name, with their rows' labels.
  labels: Readonly<Record<string, string>>;
  // A manual alert's severity ("critical") by its name in the interface.
  severity: (code: string) => string;
  // A medical-history alert's text in the interface's language, else the other.
  bilingual: (ar: string | null, en: string | null) => string;
}

interface SeenAlerts {
  auto: { answer?: string | null; textAr?: string | null; textEn?: string | null }[];
  manual: { severity?: string; text?: string }[];
}

function isSeenAlerts(value: unknown): value is SeenAlerts {
  if (typeof value !== 'object' || value === null) return false;
  const { auto, manual } = value as Record<string, unknown>;
  const objects = (list: unknown) =>
    Array.isArray(list) && list.every((item) => typeof item === 'object' && item !== null);
  return objects(auto) && objects(manual);
}

// The alerts an acknowledgement saw, as its dialog showed them: each manual
// alert with its severity, then each alert of the medical history with the
// answer that raised it.
function seenAlerts(seen: SeenAlerts, format: AuditValueFormat): string {
  const manual = seen.manual.map((alert) =>
    alert.severity ? `${format.severity(alert.severity)}: ${alert.text ?? ''}` : (alert.text ?? ''),
  );
  const auto = seen.auto.map((alert) => {
    const text = format.bilingual(alert.textAr ?? null, alert.textEn ?? null);
    return alert.answer ? `${text} (${alert.answer})` : text;
  });
  const all = [...manual, ...auto].filter((text) => text !== '');
  return all.length > 0 ? all.join('; ') : '∅';
}

// JSON kept as text inside a column (the alerts an acknowledgement saw, a
// setting's document) is read as the value it holds.
function unwrapped(value: unknown): unknown {
  if (typeof value !== 'string' || !/^[[{]/.test(value)) return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

function scalar(value: unknown, name: string | null, format: AuditValueFormat): string {
  if (value === REDACTED) return format.hidden;
  if (value === null) return '∅';
  if (typeof value === 'number' && name !== null && Number.isSafeInteger(value)) {
    if (MONEY_NAME.test(name)) return format.money(value);
    if (RATE_NAME.test(name)) return `${basisPointsToInput(value)}%`;
    if (TIME_NAME.test(name)) return format.dateTime(value);
    if (FILE_NUMBER_NAME.test(name)) return format.plain(value);
    if (SIZE_NAME.test(name)) return format.size(value);
  }
  if (typeof value === 'string') return Object.hasOwn(format.labels, value) ? format.labels[value] : value;
  if (typeof value === 'number') return format.number(value);
  return String(value);
}

// The parts of a nested value: its elements, or its members as "name:
// value", nulls left out, with what joins them on one line; none for a
// single value.
function parts(
  held: unknown,
  name: string | null,
  format: AuditValueFormat,
): { lines: string[]; joiner: string } | null {
  if (Array.isArray(held)) {
    return {
      lines: held.filter((element) => element !== null).map((element) => inline(element, name, format)),
      joiner: '; ',
    };
  }
  if (typeof held === 'object' && held !== null) {
    const row = held as Row;
    const lines = Object.entries(row)
      .filter(([, member]) => member !== null)
      .map(([key, member]) => `${key}: ${inline(member, key, format, row)}`);
    return { lines, joiner: ', ' };
  }
  return null;
}

// The screen word of a named value, read before any JSON it holds as text.
function wordOf(value: unknown, name: string | null, format: AuditValueFormat, row: Row | null): string | null {
  return name === null || value === REDACTED || value === null ? null : format.word(name, value, row);
}

// A nested value on one line.
function inline(value: unknown, name: string | null, format: AuditValueFormat, row: Row | null = null): string {
  const word = wordOf(value, name, format, row);
  if (word !== null) return word;
  const held = unwrapped(value);
  if (name === 'alerts' && isSeenAlerts(held)) return seenAlerts(held, format);
  const nested = parts(held, name, format);
  return nested ? nested.lines.join(nested.joiner) : scalar(held, name, format);
}

// The lines shown for a stored value of the column `field` (none for a whole
// row): one for a single value, one per member (or element) of JSON.
export function formatAuditValue(stored: string | null, field: string | null, format: AuditValueFormat): string[] {
  if (stored === null) return ['∅'];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return [stored];
  }
  const word = wordOf(value, field, format, null);
  if (word !== null) return [word];
  const held = unwrapped(value);
  if (field === 'alerts' && isSeenAlerts(held)) return [seenAlerts(held, format)];
  const nested = parts(held, field, format);
  if (!nested) return [scalar(held, field, format)];
  return nested.lines.length > 0 ? nested.lines : ['∅'];
}
