// Appointment rows for the screen tests.
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';

export function appointmentRow(id: string, change: Partial<AppointmentRow> = {}): AppointmentRow {
  return {
    id,
    kind: 'booked',
    status: 'booked',
    patient: { id: `p-${id}`, fileNumber: 7, nameAr: null, nameEn: `Patient ${id}`, phone: null },
    walkinName: null,
    walkinPhone: null,
    doctorId: 'd1',
    chairId: null,
    startAt: null,
    endAt: null,
    durationMin: 30,
    date: '2026-01-05',
    startMin: 600,
    procedureId: null,
    reason: null,
    notes: null,
    arrivedAt: null,
    inChairAt: null,
    doneAt: null,
    noShowAt: null,
    cancelledAt: null,
    cancelReason: null,
    queueRank: null,
    reminderSentAt: null,
    followUpOf: null,
    ...change,
  };
}
