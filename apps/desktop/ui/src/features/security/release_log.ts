// Reading the service's release log for the table: the answer is the
// service's own, so every field is checked before it is shown.

export interface LogEvent {
  id?: unknown;
  at?: unknown;
  who_email?: unknown;
  device_name?: unknown;
  device_id?: unknown;
  purpose?: unknown;
  ip?: unknown;
  kind?: unknown;
  alert?: unknown;
  reason?: unknown;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

// The answer's events, or null when it has none: then nothing is shown.
export function eventsOf(answer: unknown): LogEvent[] | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const events = (answer as { events?: unknown }).events;
  if (!Array.isArray(events)) return null;
  return events.filter((event): event is LogEvent => typeof event === 'object' && event !== null);
}

// The instant of `at`: milliseconds, or a date text; null when neither.
export function instantOf(at: unknown): number | null {
  if (typeof at === 'number' && Number.isFinite(at)) return at;
  if (typeof at === 'string') {
    const parsed = Date.parse(at);
    return Number.isNaN(parsed) ? null : parsed;
  }
  return null;
}

// The computer's name, else the first 8 characters of its id, else a dash.
export function computerOf(event: LogEvent): string {
  return text(event.device_name) ?? text(event.device_id)?.slice(0, 8) ?? '—';
}

export function accountOf(event: LogEvent): string {
  return text(event.who_email) ?? '—';
}

// An address cut where a line may wrap: after "@", before "." and ":".
export function addressParts(address: string): string[] {
  return address.split(/(?<=@)|(?=[.:])/).filter((part) => part !== '');
}

// The alert line under the result, unless none was needed.
export function alertOf(event: LogEvent): string | null {
  const alert = text(event.alert);
  return alert === 'not_needed' ? null : alert;
}

export { text as textOf };
