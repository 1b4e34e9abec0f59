// The document models the printed documents are drawn from: amounts in
// piastres (`Pt`), rates in basis points (`Bp`), instants in Unix
// milliseconds, calendar days as "yyyy-mm-dd" texts.
import type { Digits } from '../../lib/format/prefs';
import type { PaperName, PrinterAdjust } from '../../shared/print/geometry';

export type PrintLanguage = 'ar' | 'en';

export interface PatientBlock {
  name: string;
  fileNumber: number | null;
  phone: string | null;
}

export type AppliesTo = { kind: 'visit'; date: string | null } | { kind: 'plan'; title: string | null };

export interface InvoiceLine {
  description: string;
  detail: string | null;
  qty: number;
  unitPricePt: number;
  discountPt: number; // the line's own discount and its share of the invoice discount
  discountPctBp: number | null;
  amountPt: number; // after both discounts, with the line's VAT
  vatPt: number;
  vatExempt: boolean;
}

export interface InvoiceBalance {
  chargedPt: number;
  paidPt: number;
  remainingPt: number;
}

export interface InvoiceModel {
  kind: 'invoice';
  number: string | null;
  status: 'draft' | 'issued' | 'void';
  issuedAt: number | null;
  createdAt: number;
  voidedAt: number | null;
  voidReason: string | null;
  reissueOfNumber: string | null;
  patient: PatientBlock;
  appliesTo: AppliesTo;
  lines: InvoiceLine[];
  subtotalPt: number;
  lineDiscountsPt: number;
  invoiceDiscountPt: number;
  invoiceDiscountPctBp: number | null;
  invoiceDiscountReason: string | null;
  vatRateBp: number;
  vatPt: number;
  totalPt: number;
  balance: InvoiceBalance | null;
  notes: string | null;
}

export interface ReceiptModel {
  kind: 'receipt';
  number: string | null;
  receivedAt: number;
  patient: PatientBlock;
  appliesTo: AppliesTo;
  amountPt: number;
  method: string;
  reference: string | null;
  notes: string | null;
  receivedBy: string | null;
  reversed: boolean;
  isReversal: boolean;
  reversesNumber: string | null;
}

export type StatementRowKind = 'invoice' | 'void' | 'payment' | 'reversal';

export interface StatementRow {
  date: string;
  kind: StatementRowKind;
  number: string | null;
  appliesTo: AppliesTo;
  note: string | null;
  chargePt: number;
  paymentPt: number;
  balancePt: number;
}

export interface StatementModel {
  kind: 'statement';
  patient: PatientBlock;
  from: string | null;
  to: string | null;
  openingPt: number;
  rows: StatementRow[];
  totalChargedPt: number;
  totalPaidPt: number;
  closingPt: number;
  printedAt: number;
}

export interface PlanItem {
  description: string;
  detail: string | null;
  qty: number;
  unitPricePt: number;
  totalPt: number;
  status: 'planned' | 'done' | 'declined';
}

export interface PlanPhase {
  name: string | null;
  items: PlanItem[];
  totalPt: number;
}

export interface PlanModel {
  kind: 'plan';
  title: string | null;
  status: 'draft' | 'accepted' | 'completed' | 'cancelled';
  createdAt: number;
  acceptedAt: number | null;
  doctor: string | null;
  patient: PatientBlock;
  phases: PlanPhase[];
  plannedPt: number;
  donePt: number;
  remainingPt: number;
  notes: string | null;
}

export interface CardAppointmentEntry {
  startAt: number;
  durationMin: number;
  doctor: string | null;
}

export interface CardModel {
  kind: 'card';
  patient: PatientBlock;
  appointments: CardAppointmentEntry[];
  clinicPhone: string | null;
}

export interface TestModel {
  kind: 'test';
  printer: string | null;
  printedAt: number;
}

export type PrintModel = InvoiceModel | ReceiptModel | StatementModel | PlanModel | CardModel | TestModel;

export interface Letterhead {
  name: string | null;
  address: string | null;
  phones: string[];
  taxNumber: string | null;
  footer: string | null;
  logo: string | null;
}

export interface PrintRenderOptions {
  lang: PrintLanguage;
  digits: Digits;
  timeZone: string;
  paper: PaperName;
  letterhead: Letterhead;
  copy: boolean;
  thermalLogo: boolean;
  adjust: PrinterAdjust;
}
