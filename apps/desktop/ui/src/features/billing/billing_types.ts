// The billing answers as the screens read them, and their query keys.
import type { DiscountDto } from '../../shared/categories/discount_field';

export type AppliesTo = 'visit' | 'plan';
export type InvoiceStatus = 'draft' | 'issued' | 'void';

export interface InvoiceLine {
  id: string;
  performedProcedureId: string | null;
  descriptionAr: string | null;
  descriptionEn: string | null;
  tooth: number | null;
  surfaces: string | null;
  arch: 'upper' | 'lower' | null;
  qty: number;
  unitPricePt: number;
  discount: DiscountDto | null;
  discountReason: string | null;
  discountPt: number;
  sharePt: number;
  vatExempt: boolean;
  vatPt: number;
  lineTotalPt: number;
  // The line's performed work was undone since: the line still charges it.
  workUndone?: boolean;
}

export interface Invoice {
  id: string;
  patientId: string;
  number: string | null;
  status: InvoiceStatus;
  appliesTo: AppliesTo;
  visitId: string | null;
  planId: string | null;
  visitDate: string | null;
  planTitle: string | null;
  issuedAt: number | null;
  voidReason: string | null;
  reissueOf: string | null;
  reissueOfNumber: string | null;
  reissuedAs: string | null;
  notes: string | null;
  discount: DiscountDto | null;
  discountReason: string | null;
  subtotalPt: number;
  discountPt: number;
  invoiceDiscountPt: number;
  vatRateBp: number;
  vatPt: number;
  totalPt: number;
  zeroPriceLines: number;
  lines: InvoiceLine[];
}

export interface InvoiceSummary {
  id: string;
  number: string | null;
  status: InvoiceStatus;
  appliesTo: AppliesTo;
  visitDate: string | null;
  planTitle: string | null;
  issuedAt: number | null;
  createdAt: number;
  totalPt: number;
}

export interface UnbilledItem {
  performedId: string;
  visitId: string;
  visitDate: string | null;
  planId: string | null;
  planTitle: string | null;
  nameAr: string | null;
  nameEn: string | null;
  tooth: number | null;
  surfaces: string | null;
  arch: 'upper' | 'lower' | null;
  qty: number;
  unitPricePt: number;
  lineTotalPt: number;
  late: boolean;
}

export interface BucketBalance {
  chargedPt: number;
  paidPt: number;
  remainingPt: number;
}

export interface PatientBalance extends BucketBalance {
  overduePt: number;
}

export interface Bucket extends PatientBalance {
  appliesTo: AppliesTo;
  id: string;
  visitDate: string | null;
  planTitle: string | null;
  hasInstallments: boolean;
}

export interface VoidCheck {
  paidPt: number;
  billedAfterPt: number;
  excessPt: number;
}

export interface Installment {
  id: string;
  seq: number;
  dueDate: string;
  amountPt: number;
  paidPt: number;
  state: 'paid' | 'overdue' | 'partial' | 'upcoming' | string;
}

export interface InstallmentSchedule {
  id: string;
  patientId: string;
  appliesTo: AppliesTo | 'invoice';
  visitId: string | null;
  planId: string | null;
  invoiceNumber: string | null;
  status: 'active' | 'cancelled';
  totalPt: number;
  paidPt: number;
  overduePt: number;
  installments: Installment[];
}

export type StatementKind = 'invoice' | 'invoice_void' | 'payment' | 'payment_reversal';

export interface StatementLine {
  at: number;
  date: string;
  kind: StatementKind;
  number: string | null;
  appliesTo: AppliesTo;
  visitDate: string | null;
  planTitle: string | null;
  chargePt: number;
  paymentPt: number;
  balancePt: number;
  methodNameAr: string | null;
  methodNameEn: string | null;
  reference: string | null;
  note: string | null;
}

export interface Statement {
  patientId: string;
  from: string | null;
  to: string | null;
  openingPt: number;
  lines: StatementLine[];
  totalChargedPt: number;
  totalPaidPt: number;
  closingPt: number;
}

// The plan and visit rows the bucket choices read.
export interface PlanChoice {
  id: string;
  title: string | null;
  status: string;
}

export interface VisitChoice {
  id: string;
  visitDate: string;
  chiefComplaint: string | null;
}

export const INVOICE_KEY = ['invoice'] as const;
export const UNBILLED_KEY = ['unbilled'] as const;
export const BUCKET_BALANCE_KEY = ['bucket-balance'] as const;
export const VOID_CHECK_KEY = ['void-check'] as const;
export const STATEMENT_KEY = ['statement'] as const;
export const invoiceKey = (id: string) => [...INVOICE_KEY, id] as const;
export const unbilledKey = (patientId: string) => [...UNBILLED_KEY, patientId] as const;
export const bucketBalanceKey = (appliesTo: AppliesTo, id: string) => [...BUCKET_BALANCE_KEY, appliesTo, id] as const;
export const voidCheckKey = (id: string) => [...VOID_CHECK_KEY, id] as const;
export const statementKey = (patientId: string, from: string, to: string) => [...STATEMENT_KEY, patientId, from, to] as const;
