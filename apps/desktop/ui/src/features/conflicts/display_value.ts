// A stored value as the overwritten-values list shows it: JSON text decoded,
// a string without its quotes, null or nothing as an em dash, text that is
// not JSON as it is.
export function displayValue(json: string | null | undefined): string {
  if (json === null || json === undefined) return '—';
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return json;
  }
  if (value === null) return '—';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
