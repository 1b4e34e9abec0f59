import { describe, expect, it } from 'vitest';
import type { CommandClient } from '../../lib/client/command_client';
import type { InvoiceModel, PlanModel, ReceiptModel, StatementModel } from './models';
import type { InvoiceAnswer, PlanAnswer } from './model_builders';
import { invoicePrintRequest, planPrintRequest, receiptPrintRequest, statementPrintRequest } from './requests';

type Answers = Record<string, unknown | ((...args: unknown[]) => unknown)>;

// A client answering from a table; a function answer may throw to fail the call.
function fakeClient(answers: Answers) {
  const calls: [string, unknown[]][] = [];
  const client = new Proxy({} as CommandClient, {
    get: (_, name: string) => async (...args: unknown[]) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (answer === undefined) throw new Error(`unexpected ${name}`);
      return typeof answer === 'function' ? answer(...args) : answer;
    },
  });
  return { client, calls, asked: () => calls.map(([name]) => name) };
}

const PATIENT = { nameAr: 'سارة عادل', nameEn: 'Sara Adel', fileNumber: 1024, phones: [{ e164: '+201000000001' }, { e164: '+201001234567', isPrimary: true }] };
const CHART = { teeth: [{ fdi: 16, text: '16', anterior: false }, { fdi: 11, text: '11', anterior: true }] };

function invoice(overrides: Partial<InvoiceAnswer> = {}): InvoiceAnswer {
  return {
    id: 'inv-1',
    number: 'R-0042',
    status: 'issued',
    patientId: 'p-1',
    appliesTo: 'visit',
    visitId: 'v-1',
    planId: null,
    visitDate: '2025-03-01',
    planTitle: null,
    issuedAt: 1,
    createdAt: 0,
    voidedAt: null,
    voidReason: null,
    reissueOfNumber: null,
    lines: [
      { descriptionAr: 'حشو', descriptionEn: 'Filling', tooth: 16, surfaces: 'MO', arch: null, qty: 2, unitPricePt: 50_000, discountPt: 10_000, discount: { kind: 'percent', value: 1_000 }, sharePt: 0, vatPt: 0, vatExempt: false, lineTotalPt: 90_000 },
      { descriptionAr: 'تنظيف', descriptionEn: null, tooth: 11, surfaces: 'OB', arch: 'upper', qty: 1, unitPricePt: 20_000, discountPt: 0, discount: null, sharePt: 5_000, vatPt: 0, vatExempt: true, lineTotalPt: 15_000 },
    ],
    subtotalPt: 120_000,
    discountPt: 15_000,
    invoiceDiscountPt: 5_000,
    discount: { kind: 'amount', value: 5_000 },
    discountReason: null,
    vatRateBp: 0,
    vatPt: 0,
    totalPt: 105_000,
    notes: null,
    ...overrides,
  };
}

const BALANCE = { chargedPt: 105_000, paidPt: 0, remainingPt: 105_000 };

describe('invoice request', () => {
  it.each([
    ['a draft', invoice({ number: null, status: 'draft' }), null, 'invoice-draft', false],
    ['an issued invoice', invoice(), 'R-0042', 'invoice-R-0042', true],
    ['an issued invoice without its visit id', invoice({ visitId: null }), 'R-0042', 'invoice-R-0042', false],
    ['a void invoice', invoice({ status: 'void' }), 'R-0042', 'invoice-R-0042', false],
  ])('for %s names %s and %s and asks for the balance: %s', async (_, answer, docNumber, fileName, asksBalance) => {
    const fake = fakeClient({ invoiceGet: answer, patientsGet: PATIENT, billingBucketBalance: BALANCE, chartMeta: CHART });
    const request = invoicePrintRequest({ id: 'inv-1', number: answer.number, patientId: 'p-1' }, fake.client);
    expect([request.docNumber, request.fileName, request.docId, request.patientId]).toEqual([docNumber, fileName, 'inv-1', 'p-1']);
    const model = (await request.load('en', 'latn')) as InvoiceModel;
    expect(fake.asked().includes('billingBucketBalance')).toBe(asksBalance);
    expect(model.balance).toEqual(asksBalance ? BALANCE : null);
    expect(fake.asked()[0]).toBe('invoiceGet');
    if (asksBalance) expect(fake.calls.find(([name]) => name === 'billingBucketBalance')?.[1]).toEqual(['visit', 'v-1']);
  });

  it('composes the lines: language fallback, discounts, tooth details in the chart numbering', async () => {
    const fake = fakeClient({ invoiceGet: invoice(), patientsGet: PATIENT, billingBucketBalance: BALANCE, chartMeta: CHART });
    const model = (await invoicePrintRequest({ id: 'inv-1', number: 'R-0042', patientId: 'p-1' }, fake.client).load('en', 'latn')) as InvoiceModel;
    // A line's share of the invoice discount counts in its discount and its amount, as on the invoice screen.
    expect(model.lines.map((line) => [line.description, line.detail, line.discountPt, line.amountPt, line.discountPctBp])).toEqual([
      ['Filling', 'Tooth 16 · MO', 10_000, 90_000, 1_000],
      ['تنظيف', 'Tooth 11 · IF · Upper arch', 5_000, 15_000, null],
    ]);
    expect([model.lineDiscountsPt, model.invoiceDiscountPt, model.invoiceDiscountPctBp]).toEqual([10_000, 5_000, null]);
    expect(model.patient).toEqual({ name: 'Sara Adel', fileNumber: 1024, phone: '01001234567' });
    expect(model.appliesTo).toEqual({ kind: 'visit', date: '2025-03-01' });
  });

  it('prints FDI numbers when the chart fails, in the document digits', async () => {
    const fake = fakeClient({ invoiceGet: invoice(), patientsGet: PATIENT, billingBucketBalance: BALANCE, chartMeta: () => { throw new Error('chart'); } });
    const request = invoicePrintRequest({ id: 'inv-1', number: 'R-0042', patientId: 'p-1' }, fake.client);
    expect(((await request.load('en', 'latn')) as InvoiceModel).lines.map((line) => line.detail)).toEqual(['Tooth 16 · MO', 'Tooth 11 · OB · Upper arch']);
    expect(((await request.load('ar', 'arab')) as InvoiceModel).lines[0].detail).toBe('سن ١٦ · MO');
  });

  it('fails with the invoice when the invoice cannot be read', async () => {
    const fake = fakeClient({ invoiceGet: () => { throw new Error('not_found'); } });
    await expect(invoicePrintRequest({ id: 'x', number: null, patientId: 'p' }, fake.client).load('en', 'latn')).rejects.toThrow('not_found');
  });
});

const PAYMENT = {
  id: 'pay-1',
  receiptNumber: 'P-0007',
  patientId: 'p-1',
  appliesTo: 'plan',
  visitDate: null,
  planTitle: 'Upper work',
  amountPt: -30_000,
  methodNameAr: 'نقدي',
  methodNameEn: 'Cash',
  receivedAt: 5,
  reference: 'TX-1',
  notes: null,
  reversesId: 'pay-0',
  reversed: false,
  receivedBy: 'mona',
};

describe('receipt request', () => {
  it('reads the payment and the patient together, the reversed one after, and absorbs its failure', async () => {
    const fake = fakeClient({ paymentGet: (id: unknown) => (id === 'pay-1' ? PAYMENT : { ...PAYMENT, receiptNumber: 'P-0006' }), patientsGet: PATIENT });
    const request = receiptPrintRequest({ id: 'pay-1', receiptNumber: 'P-0007', patientId: 'p-1' }, fake.client);
    expect(request.fileName).toBe('receipt-P-0007');
    const model = (await request.load('ar', 'latn')) as ReceiptModel;
    expect([model.amountPt, model.isReversal, model.reversesNumber, model.method]).toEqual([30_000, true, 'P-0006', 'نقدي']);
    expect(fake.asked()).toEqual(['paymentGet', 'patientsGet', 'paymentGet']);

    const failing = fakeClient({ paymentGet: (id: unknown) => { if (id !== 'pay-1') throw new Error('gone'); return PAYMENT; }, patientsGet: PATIENT });
    expect(((await receiptPrintRequest({ id: 'pay-1', receiptNumber: null, patientId: 'p-1' }, failing.client).load('en', 'latn')) as ReceiptModel).reversesNumber).toBeNull();
    expect(receiptPrintRequest({ id: 'pay-1', receiptNumber: null, patientId: 'p-1' }).fileName).toBe('receipt');
  });
});

describe('statement request', () => {
  it.each([
    [null, null, null, 'statement-start-today'],
    ['2025-03-01', null, '2025-03-01 – …', 'statement-2025-03-01-today'],
    [null, '2025-03-31', '… – 2025-03-31', 'statement-start-2025-03-31'],
  ])('from %s to %s has the details %s and the file %s', (from, to, details, fileName) => {
    const request = statementPrintRequest({ patientId: 'p-1', from, to });
    expect([request.details, request.fileName, request.docId, request.docNumber]).toEqual([details, fileName, 'p-1', null]);
  });

  it('composes the rows with their kinds and notes', async () => {
    const line = { date: '2025-03-02', number: 'P-0007', appliesTo: 'visit', visitDate: '2025-03-01', planTitle: null, chargePt: 0, paymentPt: 30_000, balancePt: 70_000 };
    const fake = fakeClient({
      billingStatement: {
        patientId: 'p-1', from: null, to: null, openingPt: 0, totalChargedPt: 100_000, totalPaidPt: 30_000, closingPt: 70_000,
        lines: [
          { ...line, kind: 'payment', methodNameAr: null, methodNameEn: 'Cash', reference: ' TX-1 ', note: '' },
          { ...line, kind: 'invoice_void', methodNameAr: null, methodNameEn: null, reference: null, note: null },
          { ...line, kind: 'payment_reversal', methodNameAr: null, methodNameEn: null, reference: null, note: 'typo' },
        ],
      },
      patientsGet: PATIENT,
    });
    const model = (await statementPrintRequest({ patientId: 'p-1', from: null, to: null }, fake.client).load('en', 'latn')) as StatementModel;
    expect(model.rows.map((row) => [row.kind, row.note])).toEqual([['payment', 'Cash · TX-1'], ['void', null], ['reversal', 'typo']]);
    expect(fake.calls[0]).toEqual(['billingStatement', ['p-1', null, null]]);
  });
});

function plan(phases: PlanAnswer['phases'], itemPhases: (string | null)[]): PlanAnswer {
  return {
    plan: { id: 'plan-abcdef123456', patientId: 'p-1', title: null, status: 'accepted', createdAt: 0, acceptedAt: 1, doctorId: 'd-2', notes: null, totals: { plannedPt: 3, donePt: 1, remainingPt: 2 } },
    phases,
    items: itemPhases.map((phaseId, index) => ({ phaseId, nameAr: null, nameEn: `Item ${index}`, description: index === 0 ? 'upper left' : null, tooth: null, surfaces: null, arch: null, qty: 1, unitPricePt: 1, lineTotalPt: 1, status: index === 0 ? 'in_progress' : 'done' })),
    unphased: { plannedPt: 9 },
  };
}

describe('plan request', () => {
  const phaseA = { id: 'A', name: 'Phase A', totals: { plannedPt: 1 } };
  const phaseB = { id: 'B', name: 'Phase B', totals: { plannedPt: 2 } };

  it.each([
    ['two phases, no loose items', plan([phaseA, phaseB], ['A', 'B']), ['Phase A', 'Phase B']],
    ['an item of a deleted phase', plan([phaseA, phaseB], ['A', 'B', 'gone']), ['Phase A', 'Phase B', null]],
    ['an empty phase', plan([phaseA, phaseB], ['A']), ['Phase A']],
    ['no phases', plan([], ['x', null]), [null]],
    ['nothing at all', plan([], []), [null]],
  ])('with %s prints the blocks %o', async (_, answer, names) => {
    const fake = fakeClient({ planGet: answer, patientsGet: PATIENT, doctorsList: [{ id: 'd-2', nameAr: 'د. هناء', nameEn: null, active: false }], chartMeta: CHART });
    const request = planPrintRequest({ id: 'plan-abcdef123456', patientId: 'p-1', title: null }, fake.client);
    expect(request.fileName).toBe('treatment-plan-123456');
    const model = (await request.load('en', 'latn')) as PlanModel;
    expect(model.phases.map((phase) => phase.name)).toEqual(names);
    expect(model.doctor).toBe('د. هناء');
    if (answer.items.length > 0) expect(model.phases.flatMap((phase) => phase.items)[0]).toMatchObject({ description: 'Item 0 — upper left', status: 'planned' });
    expect(fake.calls.find(([name]) => name === 'doctorsList')?.[1]).toEqual([true]);
  });

  it('names the file after the title', () => {
    expect(planPrintRequest({ id: 'x', patientId: 'p', title: 'Upper work' }).fileName).toBe('treatment-plan-Upper work');
  });
});
