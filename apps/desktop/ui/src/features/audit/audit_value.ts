// The display text of one stored audit value: the log keeps JSON texts, and
// secrets arrive already replaced by the marker "[redacted]".
const REDACTED = '[redacted]';

function plain(value: unknown, hidden: string): string {
  if (value === REDACTED) return hidden;
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) return JSON.stringify(value);
  return String(value);
}

export function formatAuditValue(
  stored: string | null,
  field: string | null,
  hidden: string,
  dateTime: (instant: number) => string,
): string {
  if (stored === null) return '∅';
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return stored;
  }
  if (value === REDACTED) return hidden;
  if (value === null) return '∅';
  if (typeof value === 'number') return field !== null && field.endsWith('_at') ? dateTime(value) : String(value);
  if (typeof value === 'object') {
    return Object.entries(value as Record<string, unknown>)
      .filter(([, member]) => member !== null)
      .map(([key, member]) => `${key}: ${plain(member, hidden)}`)
      .join(', ');
  }
  return plain(value, hidden);
}
