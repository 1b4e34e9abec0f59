// What the payment screens read: buckets, instalment plans, the invoices that
// tie a plan to a bucket and the payment history, with their query keys; and
// which instalments of a bucket are still open.
export type PaymentKind = 'visit' | 'plan';

export interface BillingBucket {
  appliesTo: PaymentKind;
  id: string;
  visitDate: string | null;
  planTitle: string | null;
  chargedPt: number;
  paidPt: number;
  remainingPt: number;
  fullyPaid: boolean;
  invoiceCount: number;
  overduePt: number;
  hasInstallments: boolean;
}

export interface InstallmentRow {
  id: string;
  seq: number;
  dueDate: string;
  amountPt: number;
  paidPt: number;
  state: string;
}

export interface InstallmentPlanView {
  id: string;
  patientId: string;
  appliesTo: PaymentKind | 'invoice';
  visitId: string | null;
  planId: string | null;
  invoiceId: string | null;
  invoiceNumber: string | null;
  totalPt: number;
  status: 'active' | 'cancelled';
  notes: string | null;
  installments: InstallmentRow[];
  paidPt: number;
  overduePt: number;
}

// The members of an invoices_list row that bind an invoice to its bucket.
export interface InvoiceBucketRow {
  id: string;
  appliesTo: PaymentKind;
  visitId: string | null;
  planId: string | null;
}

export interface PaymentView {
  id: string;
  receiptNumber: string | null;
  patientId: string;
  appliesTo: PaymentKind;
  visitId: string | null;
  visitDate: string | null;
  planId: string | null;
  planTitle: string | null;
  installmentId: string | null;
  amountPt: number;
  methodId: string;
  methodNameAr: string | null;
  methodNameEn: string | null;
  receivedAt: number;
  reference: string | null;
  notes: string | null;
  reversesId: string | null;
  reversed: boolean;
  receivedBy: string | null;
}

export const BUCKETS_KEY = ['buckets'] as const;
export const INSTALLMENTS_KEY = ['installments'] as const;
export const INVOICES_KEY = ['invoices'] as const;
export const PAYMENTS_KEY = ['payments'] as const;
export const bucketsQueryKey = (patientId: string) => [...BUCKETS_KEY, patientId];
export const installmentsQueryKey = (patientId: string) => [...INSTALLMENTS_KEY, patientId];
export const invoicesQueryKey = (patientId: string) => [...INVOICES_KEY, patientId];
export const paymentsQueryKey = (patientId: string) => [...PAYMENTS_KEY, patientId];

export interface OpenInstallment {
  installment: InstallmentRow;
  stillDuePt: number;
}

function planCovers(plan: InstallmentPlanView, invoices: InvoiceBucketRow[], kind: PaymentKind, bucketId: string): boolean {
  if (plan.appliesTo === 'invoice') {
    const invoice = invoices.find((row) => row.id === plan.invoiceId);
    return invoice !== undefined && invoice.appliesTo === kind && (invoice.visitId ?? invoice.planId) === bucketId;
  }
  return plan.appliesTo === kind && (kind === 'visit' ? plan.visitId : plan.planId) === bucketId;
}

// The unpaid instalments of the bucket's active plans, in the order returned.
export function openInstallments(plans: InstallmentPlanView[], invoices: InvoiceBucketRow[], kind: PaymentKind, bucketId: string): OpenInstallment[] {
  if (bucketId === '') return [];
  return plans
    .filter((plan) => plan.status === 'active' && planCovers(plan, invoices, kind, bucketId))
    .flatMap((plan) => plan.installments.filter((row) => row.paidPt < row.amountPt).map((row) => ({ installment: row, stillDuePt: row.amountPt - row.paidPt })));
}
