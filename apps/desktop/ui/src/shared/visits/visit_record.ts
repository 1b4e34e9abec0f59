// A visit as the visit queries answer it, under its keys: the visit screens,
// the invoices and the image dialogs read it.
export interface Visit {
  id: string;
  patient: { id: string; fileNumber: number | null; nameAr: string | null; nameEn: string | null };
  appointmentId: string | null;
  doctorId: string | null;
  chairId: string | null;
  visitDate: string;
  startedAt: number | null;
  endedAt: number | null;
  chiefComplaint: string | null;
  status: 'open' | 'closed';
  inChair: boolean;
  // The patient file is in the trash: the visit is there to be read, not changed.
  patientTrashed?: boolean;
  counts: { notes: number; procedures: number; images: number };
}

export const VISITS_KEY = ['visits'] as const;
export const VISIT_KEY = ['visit'] as const;
export const visitsKey = (patientId: string) => [...VISITS_KEY, patientId] as const;
export const visitKey = (id: string) => [...VISIT_KEY, id] as const;
