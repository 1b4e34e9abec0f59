// The display text of one stored audit value: the log keeps JSON texts, and
// secrets arrive already replaced by the marker "[redacted]". Money columns
// (by their _pt suffix) read as money, time columns (_at, epoch ms) as dates,
// row ids as the rows' labels, and JSON (also JSON kept as text inside a
// column) as one line per member.
const REDACTED = '[redacted]';
const MONEY_NAME = /(_pt|Pt)$/;
const TIME_NAME = /(_at|At)$/;

export interface AuditValueFormat {
  hidden: string;
  dateTime: (instant: number) => string;
  money: (piastres: number) => string;
  number: (value: number) => string;
  // Row ids the entry's values name, with their rows' labels.
  labels: Readonly<Record<string, string>>;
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
    if (TIME_NAME.test(name)) return format.dateTime(value);
  }
  if (typeof value === 'string') return Object.hasOwn(format.labels, value) ? format.labels[value] : value;
  if (typeof value === 'number') return format.number(value);
  return String(value);
}

// A nested value on one line: members as "name: value" joined by ", ",
// elements joined by "; ", nulls left out.
function inline(value: unknown, name: string | null, format: AuditValueFormat): string {
  const held = unwrapped(value);
  if (Array.isArray(held)) {
    return held
      .filter((element) => element !== null)
      .map((element) => inline(element, name, format))
      .join('; ');
  }
  if (typeof held === 'object' && held !== null) {
    return Object.entries(held)
      .filter(([, member]) => member !== null)
      .map(([key, member]) => `${key}: ${inline(member, key, format)}`)
      .join(', ');
  }
  return scalar(held, name, format);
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
  const held = unwrapped(value);
  if (Array.isArray(held)) {
    const lines = held.filter((element) => element !== null).map((element) => inline(element, field, format));
    return lines.length > 0 ? lines : ['∅'];
  }
  if (typeof held === 'object' && held !== null) {
    const lines = Object.entries(held)
      .filter(([, member]) => member !== null)
      .map(([key, member]) => `${key}: ${inline(member, key, format)}`);
    return lines.length > 0 ? lines : ['∅'];
  }
  return [scalar(held, field, format)];
}
