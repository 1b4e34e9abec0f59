// The invoice screen and the billing tab in the built interface over a bridge
// double: the blocked void that leads to correcting, the waiting correction
// notice, payment buttons off on a paid account, the account cards, and a
// cancelled schedule beside one cancelled through its question.
import { describe, expect, it } from 'vitest';
import { testBootstrap, testInvoice, testSession, testPatient as patient } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems, type Answer, type Handler } from './harness';
import { accessibilityViolations, untranslatedTexts } from './screens';

const stage = useStage();

function invoice(overrides: Record<string, unknown> = {}) {
  return testInvoice({
    lines: [
      {
        id: 'l-1',
        performedProcedureId: null,
        procedureId: null,
        descriptionAr: null,
        descriptionEn: 'Crown',
        tooth: 11,
        surfaces: 'OB',
        arch: null,
        qty: 1,
        unitPricePt: 100_000,
        discount: null,
        discountReason: null,
        discountPt: 0,
        sharePt: 0,
        vatExempt: false,
        vatPt: 0,
        lineTotalPt: 100_000,
      },
    ],
    ...overrides,
  });
}

function common(language: 'ar' | 'en'): Record<string, Handler | Answer> {
  return {
    bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
    session_touch: { ok: null },
    patients_get: { ok: patient },
    chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
    visits_list: { ok: [] },
    plans_list: { ok: [] },
  };
}

const noScroll = () => document.documentElement.scrollWidth > document.documentElement.clientWidth;

describe('invoice screen', () => {
  it('offers correcting instead of a void that would leave credit', async () => {
    const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
    const problems = watchProblems(page);
    await installBridge(page, {
      ...common('en'),
      invoice_get: { ok: invoice() },
      billing_bucket_balance: { ok: { chargedPt: 100_000, paidPt: 100_000, remainingPt: 0 } },
      invoice_void_check: { ok: { paidPt: 100_000, billedAfterPt: 40_000, excessPt: 60_000 } },
    });
    await page.goto(stage.server.origin + '/#/invoices/i-1');
    await page.getByText('Fully paid').waitFor();
    // The document is named after the invoice alone, never its patient.
    await expect.poll(() => page.title()).toBe('Invoice R-0001 — Quillora');
    expect(await page.getByRole('button', { name: 'Record payment' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Installments' }).isDisabled()).toBe(true);
    // A front tooth's O and B show as I and F.
    await page.getByText('Tooth 11 · IF').waitFor();

    await page.getByRole('button', { name: 'Void invoice' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(/can't simply be voided/).waitFor();
    expect(await dialog.getByRole('textbox').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Void invoice' }).count()).toBe(0);
    await dialog.getByRole('button', { name: 'Correct invoice instead' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Void and copy' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(1);
    expect(await page.evaluate(noScroll)).toBe(false);
    expect(await untranslatedTexts(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('tells a replacement draft that payments wait for it', async () => {
    const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
    await installBridge(page, {
      ...common('en'),
      invoice_get: {
        ok: invoice({
          id: 'i-2',
          number: null,
          status: 'draft',
          issuedAt: null,
          reissueOf: 'i-1',
          reissueOfNumber: 'R-0001',
        }),
      },
      billing_bucket_balance: { ok: { chargedPt: 0, paidPt: 50_000, remainingPt: 0 } },
    });
    await page.goto(stage.server.origin + '/#/invoices/i-2');
    await page.getByText('Replaces voided invoice R-0001').waitFor();
    await page.getByText(/Payments of 500\.00 on this visit or plan are waiting/).waitFor();
    await expect.poll(() => page.title()).toBe('Invoice draft — Quillora');
    await page.close();
  });
});

describe('billing tab', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`shows the accounts and cancels a schedule behind its question in ${language}`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      const cancels: unknown[] = [];
      const bridge = await installBridge(page, {
        ...common(language),
        billing_balances: {
          ok: [
            {
              patientId: 'p-1',
              chargedPt: 150_000,
              paidPt: 50_000,
              remainingPt: 100_000,
              overduePt: 0,
              fullyPaid: false,
            },
          ],
        },
        billing_unbilled: { ok: [] },
        invoices_list: { ok: [] },
        billing_buckets: {
          ok: [
            {
              appliesTo: 'visit',
              id: 'v-1',
              visitDate: '2025-03-01',
              planTitle: null,
              chargedPt: 100_000,
              paidPt: 0,
              remainingPt: 100_000,
              overduePt: 0,
              hasInstallments: false,
            },
            {
              appliesTo: 'visit',
              id: 'v-2',
              visitDate: '2025-03-02',
              planTitle: null,
              chargedPt: 30_000,
              paidPt: 0,
              remainingPt: 30_000,
              overduePt: 0,
              hasInstallments: true,
            },
            {
              appliesTo: 'plan',
              id: 'tp-1',
              visitDate: null,
              planTitle: 'Ortho',
              chargedPt: 20_000,
              paidPt: 20_000,
              remainingPt: 0,
              overduePt: 0,
              hasInstallments: false,
            },
          ],
        },
        installments_list: {
          ok: [
            {
              id: 'ip-1',
              patientId: 'p-1',
              appliesTo: 'invoice',
              visitId: null,
              planId: null,
              invoiceNumber: 'R-0003',
              status: 'active',
              totalPt: 30_000,
              paidPt: 0,
              overduePt: 10_000,
              installments: [
                { id: 'in-1', seq: 1, dueDate: '2020-01-01', amountPt: 10_000, paidPt: 0, state: 'overdue' },
              ],
            },
            {
              id: 'ip-2',
              patientId: 'p-1',
              appliesTo: 'invoice',
              visitId: null,
              planId: null,
              invoiceNumber: 'R-0002',
              status: 'cancelled',
              totalPt: 10_000,
              paidPt: 0,
              overduePt: 10_000,
              installments: [
                { id: 'in-2', seq: 1, dueDate: '2020-01-01', amountPt: 10_000, paidPt: 0, state: 'overdue' },
              ],
            },
          ],
        },
        installments_cancel: (args): Answer => {
          cancels.push(args);
          return { ok: null };
        },
      });
      const t =
        language === 'ar'
          ? {
              tab: 'الحساب',
              payment: 'تسجيل دفعة',
              installments: 'الأقساط',
              cancel: 'إلغاء الجدول',
              no: 'إلغاء',
              cancelledRow: 'ملغى',
            }
          : {
              tab: 'Billing',
              payment: 'Record payment',
              installments: 'Installments',
              cancel: 'Cancel schedule',
              no: 'Cancel',
              cancelledRow: 'Cancelled',
            };
      await page.goto(stage.server.origin + '/#/patients/p-1?tab=billing');
      await page.locator('li[data-bucket="v-1"]').waitFor();
      expect(await page.locator('li[data-bucket="v-1"]').getByRole('button').count()).toBe(2);
      expect(await page.locator('li[data-bucket="v-2"]').getByRole('button', { name: t.payment }).count()).toBe(1);
      expect(await page.locator('li[data-bucket="v-2"]').getByRole('button', { name: t.installments }).count()).toBe(0);
      expect(await page.locator('li[data-bucket="tp-1"]').getByRole('button').count()).toBe(0);
      expect(await page.evaluate(noScroll)).toBe(false);

      await page.getByRole('tab', { name: t.installments }).click();
      const cancelled = page.locator('li[data-schedule="ip-2"]');
      await cancelled.waitFor();
      expect(await cancelled.getAttribute('data-cancelled')).toBe('true');
      expect(await cancelled.getByRole('button').count()).toBe(0);
      expect(await cancelled.locator('tr[data-tinted]').count()).toBe(0);
      expect(await page.locator('li[data-schedule="ip-1"] tr[data-tinted]').count()).toBe(1);
      // Its instalments read cancelled, and the card is as readable as the others.
      expect(await cancelled.locator('tr[data-installment] td:last-child').allTextContents()).toEqual([t.cancelledRow]);
      expect(await accessibilityViolations(page)).toEqual([]);

      await page.locator('li[data-schedule="ip-1"]').getByRole('button', { name: t.cancel }).click();
      await page.getByRole('dialog').getByRole('button', { name: t.no, exact: true }).click();
      expect(await page.getByRole('dialog').count()).toBe(0);
      expect(cancels).toEqual([]);
      await page.locator('li[data-schedule="ip-1"]').getByRole('button', { name: t.cancel }).click();
      await page.getByRole('dialog').getByRole('button', { name: t.cancel }).click();
      await expect.poll(() => cancels).toEqual([{ id: 'ip-1' }]);
      await expect
        .poll(() => bridge.calls.filter((call) => call.command === 'installments_list').length)
        .toBeGreaterThan(1);
      expect(await page.evaluate(noScroll)).toBe(false);
      expect(await untranslatedTexts(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});

describe('payment dialog', () => {
  // The first dialog of a session reads its balances and methods as it opens:
  // whichever comes last, the prefilled amount is selected once it shows.
  for (const late of ['payment_methods_list', 'billing_buckets'] as const) {
    it(`selects its prefilled amount when ${late} answers last, so typing replaces it`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      let release: () => void = () => undefined;
      const held = new Promise<void>((done) => (release = done));
      const answers: Record<string, Answer> = {
        payment_methods_list: {
          ok: [{ id: 'cash', code: 'cash', nameAr: 'نقدًا', nameEn: 'Cash', sort: 0, active: true }],
        },
        billing_buckets: {
          ok: [
            {
              appliesTo: 'visit',
              id: 'v-1',
              visitDate: '2025-03-01',
              planTitle: null,
              chargedPt: 79_750,
              paidPt: 0,
              remainingPt: 79_750,
              overduePt: 0,
              hasInstallments: false,
            },
          ],
        },
      };
      let asked = 0;
      await installBridge(page, {
        ...common('en'),
        billing_balances: { ok: [] },
        billing_unbilled: { ok: [] },
        invoices_list: { ok: [] },
        installments_list: { ok: [] },
        payment_methods_list: answers.payment_methods_list,
        billing_buckets: answers.billing_buckets,
        [late]: async (): Promise<Answer> => {
          // The tab's own reading of the balances answers at once; the dialog's waits.
          asked += 1;
          if (late === 'payment_methods_list' || asked > 1) await held;
          return answers[late];
        },
      });
      await page.goto(stage.server.origin + '/#/patients/p-1?tab=billing');
      await page.locator('li[data-bucket="v-1"]').getByRole('button', { name: 'Record payment' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      release();
      const amount = dialog.getByLabel(/^Amount/);
      await expect.poll(() => amount.inputValue()).toBe('797.50');
      await expect.poll(() => amount.evaluate((input) => input === document.activeElement)).toBe(true);
      await page.keyboard.type('٤٠٠');
      expect(await amount.inputValue()).toBe('٤٠٠');
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
