import type { AppointmentRow } from '../../shared/appointments/appointment_parts';

// In-chair rows of the queue, then of today's calendar, each once.
export function inChairRows(queue: AppointmentRow[], calendar: AppointmentRow[]): AppointmentRow[] {
  const seen = new Set<string>();
  const rows: AppointmentRow[] = [];
  for (const row of [...queue, ...calendar]) {
    if (row.status !== 'in_chair' || seen.has(row.id)) continue;
    seen.add(row.id);
    rows.push(row);
  }
  return rows;
}
