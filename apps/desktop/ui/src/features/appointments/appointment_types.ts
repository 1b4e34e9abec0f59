// The shapes of an appointment that the queries and the dialogs share: what
// the details dialog shows and what the booking dialog sends.
import type { AppointmentRow, AppointmentStatus } from '../../shared/appointments/appointment_parts';

export interface StatusEvent {
  id: string;
  at: number;
  from: AppointmentStatus;
  to: AppointmentStatus;
  reason: string | null;
  undoes: string | null;
}

export interface AppointmentDetail {
  appointment: AppointmentRow;
  history: StatusEvent[];
  undo: StatusEvent | null;
}

export interface AppointmentInput {
  patientId: string | null;
  walkinName: string | null;
  walkinPhone: string | null;
  doctorId: string | null;
  chairId: string | null;
  date: string;
  startMin: number;
  durationMin: number;
  procedureId: string | null;
  reason: string | null;
  notes: string | null;
  followUpOf: string | null;
}
