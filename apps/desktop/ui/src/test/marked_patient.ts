// A patient whose every field is marked, so that no title or file holds one
// by chance, with a visit of 31 December 2026 and its issued invoice, and the
// answers that show them on the patient's file, the visit and the invoice.
// Plain data: the screen tests and the browser tests both use them.
import { chartMeta } from './chart_fixtures';
import type { FakeAnswer } from './fake_bridge';
import { testInvoice, testPatient, testVisit } from './fixtures';

export const MARKED = {
  nameAr: 'ريحانة زعفرانية',
  nameEn: 'Quennell Marigoldsby',
  phone: '01098765431',
  nationalId: '28507150104893',
  fileNumber: '48213',
  address: 'Quince marker lane',
  notes: 'Marker note K9',
};

export const markedPatient = {
  ...testPatient,
  id: 'p-1',
  fileNumber: Number(MARKED.fileNumber),
  nameAr: MARKED.nameAr,
  nameEn: MARKED.nameEn,
  nationalId: MARKED.nationalId,
  address: MARKED.address,
  notes: MARKED.notes,
  phones: [{ id: 'ph-1', number: MARKED.phone, label: null }],
};

// The patient as a visit names it.
export const markedBrief = {
  id: 'p-1',
  fileNumber: markedPatient.fileNumber,
  nameAr: MARKED.nameAr,
  nameEn: MARKED.nameEn,
};

export const MARKED_ANSWERS: Record<string, FakeAnswer> = {
  patients_get: { ok: markedPatient },
  alerts_get: { ok: { auto: [], manual: [] } },
  chart_meta: { ok: chartMeta() },
  chart_get: { ok: [] },
  notes_for_visit: { ok: [] },
  images_for_visit: { ok: [] },
  doctors_list: { ok: [] },
  visits_list: { ok: [] },
  plans_list: { ok: [] },
  visit_get: { ok: testVisit({ patient: markedBrief, visitDate: '2026-12-31' }) },
  invoice_get: { ok: testInvoice({ visitDate: '2026-12-31' }) },
  billing_bucket_balance: { ok: { chargedPt: 100_000, paidPt: 0, remainingPt: 100_000 } },
  invoice_void_check: { ok: { paidPt: 0, billedAfterPt: 0, excessPt: 0 } },
};
