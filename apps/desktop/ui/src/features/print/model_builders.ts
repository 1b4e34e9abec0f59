// Document models composed from the answers of the commands: names and texts
// chosen by the print language, tooth details in the clinic's numbering,
// phones in national form.
import { pickBilingual } from '../../shared/format/bilingual';
import { toArabicDigits } from '../../lib/format/digits';
import type { Digits } from '../../lib/format/prefs';
import type {
  AppliesTo,
  InvoiceBalance,
  InvoiceModel,
  PatientBlock,
  PlanItem,
  PlanModel,
  PlanPhase,
  PrintLanguage,
  ReceiptModel,
  StatementModel,
  StatementRowKind,
} from './models';

export interface PatientRecord {
  nameAr: string | null;
  nameEn: string | null;
  fileNumber: number | null;
  phones?: { e164: string; isPrimary?: boolean }[] | null;
}

export interface ChartTooth {
  fdi: number;
  text: string;
  anterior?: boolean;
}

export interface Discount {
  kind: string;
  value: number;
}

export interface ToothFields {
  tooth?: number | null;
  surfaces?: string | null;
  arch?: string | null;
}

export interface InvoiceAnswer {
  id: string;
  number: string | null;
  status: 'draft' | 'issued' | 'void';
  patientId: string;
  appliesTo: 'visit' | 'plan';
  visitId: string | null;
  planId: string | null;
  visitDate: string | null;
  planTitle: string | null;
  issuedAt: number | null;
  createdAt: number;
  voidedAt: number | null;
  voidReason: string | null;
  reissueOfNumber: string | null;
  lines: (ToothFields & {
    descriptionAr: string | null;
    descriptionEn: string | null;
    qty: number;
    unitPricePt: number;
    discountPt: number;
    discount: Discount | null;
    sharePt: number;
    vatPt: number;
    vatExempt: boolean;
    lineTotalPt: number;
  })[];
  subtotalPt: number;
  discountPt: number;
  invoiceDiscountPt: number;
  discount: Discount | null;
  discountReason: string | null;
  vatRateBp: number;
  vatPt: number;
  totalPt: number;
  notes: string | null;
}

export interface PaymentAnswer {
  id: string;
  receiptNumber: string | null;
  patientId: string;
  appliesTo: 'visit' | 'plan';
  visitDate: string | null;
  planTitle: string | null;
  amountPt: number;
  methodNameAr: string | null;
  methodNameEn: string | null;
  receivedAt: number;
  reference: string | null;
  notes: string | null;
  reversesId: string | null;
  reversed: boolean;
  receivedBy: string | null;
}

export interface StatementAnswer {
  patientId: string;
  from: string | null;
  to: string | null;
  openingPt: number;
  lines: {
    date: string;
    kind: 'invoice' | 'invoice_void' | 'payment' | 'payment_reversal';
    number: string | null;
    appliesTo: 'visit' | 'plan';
    visitDate: string | null;
    planTitle: string | null;
    methodNameAr: string | null;
    methodNameEn: string | null;
    reference: string | null;
    note: string | null;
    chargePt: number;
    paymentPt: number;
    balancePt: number;
  }[];
  totalChargedPt: number;
  totalPaidPt: number;
  closingPt: number;
}

export interface PlanAnswer {
  plan: {
    id: string;
    patientId: string;
    title: string | null;
    status: PlanModel['status'];
    createdAt: number;
    acceptedAt: number | null;
    doctorId: string | null;
    notes: string | null;
    totals: { plannedPt: number; donePt: number; remainingPt: number };
  };
  phases: { id: string; name: string | null; totals: { plannedPt: number } }[];
  items: (ToothFields & {
    phaseId: string | null;
    nameAr: string | null;
    nameEn: string | null;
    description: string | null;
    qty: number;
    unitPricePt: number;
    lineTotalPt: number;
    status: string;
  })[];
  unphased: { plannedPt: number };
}

export interface DoctorRecord {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
}

// A leading "+20" becomes "0"; anything else stays as it is.
export function nationalPhone(phone: string | null | undefined): string | null {
  if (!phone) return null;
  return phone.startsWith('+20') ? `0${phone.slice(3)}` : phone;
}

export function patientBlockFrom(lang: PrintLanguage, patient: PatientRecord): PatientBlock {
  const phones = patient.phones ?? [];
  const phone = phones.find((entry) => entry.isPrimary) ?? phones[0];
  return {
    name: pickBilingual(lang, patient.nameAr, patient.nameEn),
    fileNumber: patient.fileNumber ?? null,
    phone: nationalPhone(phone?.e164),
  };
}

export function appliesToFrom(kind: string, visitDate: string | null, planTitle: string | null): AppliesTo {
  return kind === 'visit' ? { kind: 'visit', date: visitDate } : { kind: 'plan', title: planTitle };
}

const FRONT_LETTERS: Record<string, string> = { O: 'I', B: 'F' };

// "Tooth 16 · MO", "Upper arch", or null; the chart (when it loaded) gives
// the tooth's label in the clinic's numbering and tells front teeth.
export function toothDetail(
  fields: ToothFields,
  lang: PrintLanguage,
  digits: Digits,
  chart: ChartTooth[] | null,
): string | null {
  const parts: string[] = [];
  const tooth = fields.tooth ?? null;
  if (tooth !== null) {
    const entry = chart?.find((candidate) => candidate.fdi === tooth);
    let label = entry?.text ?? String(tooth);
    if (/^\d+$/.test(label) && digits === 'arab') label = toArabicDigits(label);
    parts.push(`${lang === 'ar' ? 'سن' : 'Tooth'} ${label}`);
    if (fields.surfaces) {
      const surfaces = entry?.anterior
        ? [...fields.surfaces].map((letter) => FRONT_LETTERS[letter] ?? letter).join('')
        : fields.surfaces;
      parts.push(surfaces);
    }
  }
  if (fields.arch === 'upper') parts.push(lang === 'ar' ? 'الفك العلوي' : 'Upper arch');
  if (fields.arch === 'lower') parts.push(lang === 'ar' ? 'الفك السفلي' : 'Lower arch');
  return parts.length > 0 ? parts.join(' · ') : null;
}

const percentOf = (discount: Discount | null | undefined) => (discount?.kind === 'percent' ? discount.value : null);

export function invoiceModelFrom(
  invoice: InvoiceAnswer,
  patient: PatientRecord,
  balance: InvoiceBalance | null,
  chart: ChartTooth[] | null,
  lang: PrintLanguage,
  digits: Digits,
): InvoiceModel {
  return {
    kind: 'invoice',
    number: invoice.number,
    status: invoice.status,
    issuedAt: invoice.issuedAt,
    createdAt: invoice.createdAt,
    voidedAt: invoice.voidedAt,
    voidReason: invoice.voidReason,
    reissueOfNumber: invoice.reissueOfNumber,
    patient: patientBlockFrom(lang, patient),
    appliesTo: appliesToFrom(invoice.appliesTo, invoice.visitDate, invoice.planTitle),
    lines: invoice.lines.map((line) => ({
      description: pickBilingual(lang, line.descriptionAr, line.descriptionEn),
      detail: toothDetail(line, lang, digits, chart),
      qty: line.qty,
      unitPricePt: line.unitPricePt,
      // As the invoice screen shows the line: its share of the invoice
      // discount with its own discount, and a total with its VAT.
      discountPt: line.discountPt + line.sharePt,
      discountPctBp: line.sharePt > 0 ? null : percentOf(line.discount),
      amountPt: line.lineTotalPt,
      vatPt: line.vatPt,
      vatExempt: line.vatExempt,
    })),
    subtotalPt: invoice.subtotalPt,
    lineDiscountsPt: invoice.discountPt - invoice.invoiceDiscountPt,
    invoiceDiscountPt: invoice.invoiceDiscountPt,
    invoiceDiscountPctBp: percentOf(invoice.discount),
    invoiceDiscountReason: invoice.discountReason,
    vatRateBp: invoice.vatRateBp,
    vatPt: invoice.vatPt,
    totalPt: invoice.totalPt,
    balance: invoice.status === 'issued' ? balance : null,
    notes: invoice.notes,
  };
}

export function receiptModelFrom(
  payment: PaymentAnswer,
  patient: PatientRecord,
  reversedPayment: PaymentAnswer | null,
  lang: PrintLanguage,
): ReceiptModel {
  return {
    kind: 'receipt',
    number: payment.receiptNumber,
    receivedAt: payment.receivedAt,
    patient: patientBlockFrom(lang, patient),
    appliesTo: appliesToFrom(payment.appliesTo, payment.visitDate, payment.planTitle),
    amountPt: Math.abs(payment.amountPt),
    method: pickBilingual(lang, payment.methodNameAr, payment.methodNameEn),
    reference: payment.reference,
    notes: payment.notes,
    receivedBy: payment.receivedBy,
    reversed: payment.reversed,
    isReversal: payment.amountPt < 0 || payment.reversesId !== null,
    reversesNumber: reversedPayment?.receiptNumber ?? null,
  };
}

const ROW_KINDS: Record<string, StatementRowKind> = {
  invoice: 'invoice',
  invoice_void: 'void',
  payment: 'payment',
  payment_reversal: 'reversal',
};

export function statementModelFrom(
  statement: StatementAnswer,
  patient: PatientRecord,
  printedAt: number,
  lang: PrintLanguage,
): StatementModel {
  return {
    kind: 'statement',
    patient: patientBlockFrom(lang, patient),
    from: statement.from,
    to: statement.to,
    openingPt: statement.openingPt,
    rows: statement.lines.map((line) => {
      const note = [
        pickBilingual(lang, line.methodNameAr, line.methodNameEn),
        line.reference?.trim() ?? '',
        line.note?.trim() ?? '',
      ]
        .filter((part) => part !== '')
        .join(' · ');
      return {
        date: line.date,
        kind: ROW_KINDS[line.kind] ?? 'invoice',
        number: line.number,
        appliesTo: appliesToFrom(line.appliesTo, line.visitDate, line.planTitle),
        note: note === '' ? null : note,
        chargePt: line.chargePt,
        paymentPt: line.paymentPt,
        balancePt: line.balancePt,
      };
    }),
    totalChargedPt: statement.totalChargedPt,
    totalPaidPt: statement.totalPaidPt,
    closingPt: statement.closingPt,
    printedAt,
  };
}

export function doctorName(doctors: DoctorRecord[], id: string | null, lang: PrintLanguage): string | null {
  const doctor = id ? doctors.find((entry) => entry.id === id) : undefined;
  const name = doctor ? pickBilingual(lang, doctor.nameAr, doctor.nameEn) : '';
  return name === '' ? null : name;
}

export function planModelFrom(
  answer: PlanAnswer,
  patient: PatientRecord,
  doctors: DoctorRecord[],
  chart: ChartTooth[] | null,
  lang: PrintLanguage,
  digits: Digits,
): PlanModel {
  const item = (entry: PlanAnswer['items'][number]): PlanItem => ({
    description: [pickBilingual(lang, entry.nameAr, entry.nameEn), entry.description?.trim() ?? '']
      .filter((part) => part !== '')
      .join(' — '),
    detail: toothDetail(entry, lang, digits, chart),
    qty: entry.qty,
    unitPricePt: entry.unitPricePt,
    totalPt: entry.lineTotalPt,
    status: entry.status === 'done' || entry.status === 'declined' ? entry.status : 'planned',
  });
  const phaseIds = new Set(answer.phases.map((phase) => phase.id));
  const blocks: PlanPhase[] = answer.phases.map((phase) => ({
    name: phase.name?.trim() ? phase.name : null,
    items: answer.items.filter((entry) => entry.phaseId === phase.id).map(item),
    totalPt: phase.totals.plannedPt,
  }));
  const loose = answer.items.filter((entry) => entry.phaseId === null || !phaseIds.has(entry.phaseId));
  if (loose.length > 0 || answer.phases.length === 0)
    blocks.push({ name: null, items: loose.map(item), totalPt: answer.unphased.plannedPt });
  const kept = blocks.filter((block) => block.items.length > 0);
  const { plan } = answer;
  return {
    kind: 'plan',
    title: plan.title,
    status: plan.status,
    createdAt: plan.createdAt,
    acceptedAt: plan.acceptedAt,
    doctor: doctorName(doctors, plan.doctorId, lang),
    patient: patientBlockFrom(lang, patient),
    phases: kept.length > 0 ? kept : blocks.slice(0, 1),
    plannedPt: plan.totals.plannedPt,
    donePt: plan.totals.donePt,
    remainingPt: plan.totals.remainingPt,
    notes: plan.notes,
  };
}
