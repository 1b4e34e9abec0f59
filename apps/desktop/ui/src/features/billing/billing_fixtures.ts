// Bucket and instalment-plan rows for the billing screens' tests.
import type { BillingBucket, InstallmentPlanView } from './payment_data';

export function bucket(id: string, remainingPt: number, more: Partial<BillingBucket> = {}): BillingBucket {
  return {
    appliesTo: 'visit',
    id,
    visitDate: '2026-01-05',
    planTitle: null,
    chargedPt: remainingPt,
    paidPt: 0,
    remainingPt,
    fullyPaid: remainingPt === 0,
    invoiceCount: 1,
    overduePt: 0,
    hasInstallments: false,
    ...more,
  };
}

export function schedule(
  id: string,
  more: Partial<InstallmentPlanView>,
  installments: [number, number, string?][],
): InstallmentPlanView {
  return {
    id,
    patientId: 'p1',
    appliesTo: 'visit',
    visitId: null,
    planId: null,
    invoiceId: null,
    invoiceNumber: null,
    totalPt: installments.reduce((sum, [amount]) => sum + amount, 0),
    status: 'active',
    notes: null,
    paidPt: 0,
    overduePt: 0,
    installments: installments.map(([amountPt, paidPt, state], index) => ({
      id: `${id}-${index + 1}`,
      seq: index + 1,
      dueDate: `2026-0${index + 2}-01`,
      amountPt,
      paidPt,
      state: state ?? 'upcoming',
    })),
    ...more,
  };
}
