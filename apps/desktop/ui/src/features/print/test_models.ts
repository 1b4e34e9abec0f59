// Document models and render options for the printing tests.
import { DEFAULT_PRINTER_ADJUST } from '../../shared/print/geometry';
import type { InvoiceAnswer } from './model_builders';
import type {
  CardModel,
  InvoiceLine,
  InvoiceModel,
  Letterhead,
  PlanModel,
  PrintRenderOptions,
  ReceiptModel,
  StatementModel,
} from './models';

export const NO_LETTERHEAD: Letterhead = {
  name: null,
  address: null,
  phones: [],
  taxNumber: null,
  footer: null,
  logo: null,
};
export const LOGO = 'data:image/png;base64,iVBORw0KGgo=';

export function renderOptions(overrides: Partial<PrintRenderOptions> = {}): PrintRenderOptions {
  return {
    lang: 'en',
    digits: 'latn',
    timeZone: 'Africa/Cairo',
    paper: 'a4',
    letterhead: { ...NO_LETTERHEAD, name: 'Al Noor Clinic' },
    copy: false,
    thermalLogo: false,
    adjust: DEFAULT_PRINTER_ADJUST,
    ...overrides,
  };
}

export function invoiceLine(overrides: Partial<InvoiceLine> = {}): InvoiceLine {
  return {
    description: 'Scaling',
    detail: null,
    qty: 1,
    unitPricePt: 40_000,
    discountPt: 0,
    discountPctBp: null,
    amountPt: 40_000,
    vatPt: 0,
    vatExempt: false,
    ...overrides,
  };
}

export function invoiceModel(overrides: Partial<InvoiceModel> = {}): InvoiceModel {
  return {
    kind: 'invoice',
    number: 'R-0042',
    status: 'issued',
    issuedAt: Date.UTC(2025, 2, 1, 10),
    createdAt: Date.UTC(2025, 1, 27, 10),
    voidedAt: null,
    voidReason: null,
    reissueOfNumber: null,
    patient: { name: 'Sara Adel', fileNumber: 1024, phone: '01001234567' },
    appliesTo: { kind: 'visit', date: '2025-03-01' },
    lines: [invoiceLine()],
    subtotalPt: 100_000,
    lineDiscountsPt: 0,
    invoiceDiscountPt: 0,
    invoiceDiscountPctBp: null,
    invoiceDiscountReason: null,
    vatRateBp: 0,
    vatPt: 0,
    totalPt: 100_000,
    balance: { chargedPt: 100_000, paidPt: 30_000, remainingPt: 70_000 },
    notes: null,
    ...overrides,
  };
}

export function receiptModel(overrides: Partial<ReceiptModel> = {}): ReceiptModel {
  return {
    kind: 'receipt',
    number: 'P-0007',
    receivedAt: Date.UTC(2025, 2, 1, 11),
    patient: { name: 'Sara Adel', fileNumber: 1024, phone: null },
    appliesTo: { kind: 'plan', title: null },
    amountPt: 100_000,
    method: 'Cash',
    reference: null,
    notes: null,
    receivedBy: 'Mona',
    reversed: false,
    isReversal: false,
    reversesNumber: null,
    ...overrides,
  };
}

export function statementModel(overrides: Partial<StatementModel> = {}): StatementModel {
  return {
    kind: 'statement',
    patient: { name: 'Sara Adel', fileNumber: 1024, phone: null },
    from: null,
    to: null,
    openingPt: 0,
    rows: [
      {
        date: '2025-03-01',
        kind: 'invoice',
        number: 'R-0042',
        appliesTo: { kind: 'visit', date: '2025-03-01' },
        note: null,
        chargePt: 100_000,
        paymentPt: 0,
        balancePt: 100_000,
      },
      {
        date: '2025-03-02',
        kind: 'payment',
        number: 'P-0007',
        appliesTo: { kind: 'visit', date: '2025-03-01' },
        note: 'Cash',
        chargePt: 0,
        paymentPt: 30_000,
        balancePt: 70_000,
      },
    ],
    totalChargedPt: 100_000,
    totalPaidPt: 30_000,
    closingPt: 70_000,
    printedAt: Date.UTC(2025, 2, 5, 10),
    ...overrides,
  };
}

export function planModel(overrides: Partial<PlanModel> = {}): PlanModel {
  const item = {
    description: 'Crown',
    detail: null,
    qty: 1,
    unitPricePt: 100_000,
    totalPt: 100_000,
    status: 'planned' as const,
  };
  return {
    kind: 'plan',
    title: 'Upper work',
    status: 'accepted',
    createdAt: Date.UTC(2025, 2, 1, 10),
    acceptedAt: Date.UTC(2025, 2, 2, 10),
    doctor: 'Dr Ali',
    patient: { name: 'Sara Adel', fileNumber: 1024, phone: null },
    phases: [{ name: null, items: [item], totalPt: 100_000 }],
    plannedPt: 100_000,
    donePt: 0,
    remainingPt: 100_000,
    notes: null,
    ...overrides,
  };
}

export function cardModel(count: number): CardModel {
  return {
    kind: 'card',
    patient: { name: 'Sara Adel', fileNumber: null, phone: null },
    appointments: Array.from({ length: count }, (_, index) => ({
      startAt: Date.UTC(2025, 2, 3 + index, 8),
      durationMin: 30,
      doctor: 'Dr Ali',
    })),
    clinicPhone: '0223456789',
  };
}

// The invoice screen's answer for two lines: 800.00 less 10 % and 2 × 100.00,
// 45.00 off the invoice shared out as 35.29 and 9.71, and 14 % VAT on what is
// left of each line; the screen shows the first line as −115.29 / 95.86 /
// 780.57 and the total as 997.50.
export function twoLineInvoiceAnswer(): InvoiceAnswer {
  const line = { tooth: null, surfaces: null, arch: null, vatExempt: false, discount: null };
  return {
    id: 'inv-1',
    number: 'R-0001',
    status: 'issued',
    patientId: 'p-1',
    appliesTo: 'visit',
    visitId: 'v-1',
    planId: null,
    visitDate: '2025-03-01',
    planTitle: null,
    issuedAt: Date.UTC(2025, 2, 1, 10),
    createdAt: Date.UTC(2025, 2, 1, 9),
    voidedAt: null,
    voidReason: null,
    reissueOfNumber: null,
    lines: [
      {
        ...line,
        descriptionAr: 'تاج خزفي',
        descriptionEn: 'Ceramic crown',
        qty: 1,
        unitPricePt: 80_000,
        discountPt: 8_000,
        discount: { kind: 'percent', value: 1_000 },
        sharePt: 3_529,
        vatPt: 9_586,
        lineTotalPt: 78_057,
      },
      {
        ...line,
        descriptionAr: 'تنظيف جير',
        descriptionEn: 'Scaling',
        qty: 2,
        unitPricePt: 10_000,
        discountPt: 0,
        sharePt: 971,
        vatPt: 2_664,
        lineTotalPt: 21_693,
      },
    ],
    subtotalPt: 100_000,
    discountPt: 12_500,
    invoiceDiscountPt: 4_500,
    discount: { kind: 'amount', value: 4_500 },
    discountReason: null,
    vatRateBp: 1_400,
    vatPt: 12_250,
    totalPt: 99_750,
    notes: null,
  };
}

export const TWO_LINE_PATIENT = { nameAr: 'سلمى الحلبي', nameEn: 'Salma Halaby', fileNumber: 7, phones: [] };
