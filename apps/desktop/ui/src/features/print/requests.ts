// The print requests of the billing and plan documents and of the printer's
// test page: what each screen hands to the print dialog, and what its load
// asks of the commands for one language. The appointment card's request lives
// with the appointments.
import { commands, type CommandClient } from '../../lib/client/command_client';
import type { Digits } from '../../lib/format/prefs';
import { papersByKind } from '../../shared/print/geometry';
import type { InvoiceBalance, PrintLanguage, TestModel } from './models';
import {
  invoiceModelFrom,
  planModelFrom,
  receiptModelFrom,
  statementModelFrom,
  type ChartTooth,
  type DoctorRecord,
  type InvoiceAnswer,
  type PatientRecord,
  type PaymentAnswer,
  type PlanAnswer,
  type StatementAnswer,
} from './model_builders';
import { openPrintDialog, type PrintRequest } from './request_slot';

// The chart only improves the tooth labels: without it, FDI numbers print.
async function chartTeeth(client: CommandClient): Promise<ChartTooth[] | null> {
  try {
    const meta = await client.chartMeta<{ teeth?: ChartTooth[] }>();
    return meta?.teeth ?? null;
  } catch {
    return null;
  }
}

export function invoicePrintRequest(
  invoice: { id: string; number: string | null; patientId: string },
  client: CommandClient = commands,
): PrintRequest {
  return {
    kind: 'invoice',
    docId: invoice.id,
    docNumber: invoice.number,
    patientId: invoice.patientId,
    details: null,
    fileName: invoice.number ? `invoice-${invoice.number}` : 'invoice-draft',
    papers: papersByKind.invoice,
    load: async (language: PrintLanguage, digits: Digits) => {
      const answer = await client.invoiceGet<InvoiceAnswer>(invoice.id);
      const bucketId = answer.appliesTo === 'visit' ? answer.visitId : answer.planId;
      const [patient, balance, chart] = await Promise.all([
        client.patientsGet<PatientRecord>(answer.patientId),
        answer.status === 'issued' && bucketId
          ? client.billingBucketBalance<InvoiceBalance>(answer.appliesTo, bucketId)
          : Promise.resolve(null),
        chartTeeth(client),
      ]);
      return invoiceModelFrom(answer, patient, balance, chart, language, digits);
    },
  };
}

export function receiptPrintRequest(
  payment: { id: string; receiptNumber: string | null; patientId: string },
  client: CommandClient = commands,
): PrintRequest {
  return {
    kind: 'receipt',
    docId: payment.id,
    docNumber: payment.receiptNumber,
    patientId: payment.patientId,
    details: null,
    fileName: payment.receiptNumber ? `receipt-${payment.receiptNumber}` : 'receipt',
    papers: papersByKind.receipt,
    load: async (language) => {
      const [answer, patient] = await Promise.all([
        client.paymentGet<PaymentAnswer>(payment.id),
        client.patientsGet<PatientRecord>(payment.patientId),
      ]);
      let reversedPayment: PaymentAnswer | null = null;
      if (answer.reversesId) {
        try {
          reversedPayment = await client.paymentGet<PaymentAnswer>(answer.reversesId);
        } catch {
          // The receipt then prints without the reversed number.
        }
      }
      return receiptModelFrom(answer, patient, reversedPayment, language);
    },
  };
}

export function statementPrintRequest(
  statement: { patientId: string; from: string | null; to: string | null },
  client: CommandClient = commands,
): PrintRequest {
  const { patientId, from, to } = statement;
  return {
    kind: 'statement',
    docId: patientId,
    docNumber: null,
    patientId,
    details: from || to ? `${from || '…'} – ${to || '…'}` : null,
    fileName: `statement-${from || 'start'}-${to || 'today'}`,
    papers: papersByKind.statement,
    load: async (language) => {
      const [answer, patient] = await Promise.all([
        client.billingStatement<StatementAnswer>(patientId, from, to),
        client.patientsGet<PatientRecord>(patientId),
      ]);
      return statementModelFrom(answer, patient, Date.now(), language);
    },
  };
}

export function planPrintRequest(
  plan: { id: string; patientId: string; title: string | null },
  client: CommandClient = commands,
): PrintRequest {
  return {
    kind: 'plan',
    docId: plan.id,
    docNumber: null,
    patientId: plan.patientId,
    details: null,
    fileName: `treatment-plan-${plan.title?.trim() || plan.id.slice(-6)}`,
    papers: papersByKind.plan,
    load: async (language, digits) => {
      const [answer, patient, doctors, chart] = await Promise.all([
        client.planGet<PlanAnswer>(plan.id),
        client.patientsGet<PatientRecord>(plan.patientId),
        client.doctorsList<DoctorRecord[]>(true),
        chartTeeth(client),
      ]);
      return planModelFrom(answer, patient, doctors, chart, language, digits);
    },
  };
}

export function printerTestPrintRequest(printer: string | null): PrintRequest {
  return {
    kind: 'test',
    docId: null,
    docNumber: null,
    patientId: null,
    details: null,
    fileName: 'printer-test',
    papers: papersByKind.test,
    load: async (): Promise<TestModel> => ({ kind: 'test', printer, printedAt: Date.now() }),
  };
}

export const openInvoicePrint = (invoice: Parameters<typeof invoicePrintRequest>[0]) =>
  openPrintDialog(invoicePrintRequest(invoice));
export const openReceiptPrint = (payment: Parameters<typeof receiptPrintRequest>[0]) =>
  openPrintDialog(receiptPrintRequest(payment));
export const openStatementPrint = (statement: Parameters<typeof statementPrintRequest>[0]) =>
  openPrintDialog(statementPrintRequest(statement));
export const openPlanPrint = (plan: Parameters<typeof planPrintRequest>[0]) => openPrintDialog(planPrintRequest(plan));
export const openPrinterTestPrint = (printer: string | null) => openPrintDialog(printerTestPrintRequest(printer));
