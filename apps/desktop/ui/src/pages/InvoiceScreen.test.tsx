import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { InRouter } from '../test/in_router';
import { renderScreen } from '../test/render_screen';
import { testInvoice } from '../test/fixtures';
import type { Invoice, InvoiceLine } from '../features/billing/billing_types';
import { InvoiceScreen } from './InvoiceScreen';
import { bucket, schedule } from '../features/billing/billing_fixtures';
import { replacementPlanOffers } from '../features/billing/plan_cancel';

function line(id: string, descriptionEn: string): InvoiceLine {
  return {
    id,
    performedProcedureId: null,
    procedureId: null,
    descriptionAr: null,
    descriptionEn,
    tooth: null,
    surfaces: null,
    arch: null,
    qty: 1,
    unitPricePt: 50_000,
    discount: null,
    discountReason: null,
    discountPt: 0,
    sharePt: 0,
    vatExempt: false,
    vatPt: 0,
    lineTotalPt: 50_000,
  } as InvoiceLine;
}

function draft(overrides: Partial<Invoice> = {}): Invoice {
  return testInvoice({
    number: null,
    status: 'draft',
    issuedAt: null,
    lines: [line('l-1', 'Crown'), line('l-2', 'Scaling')],
    ...overrides,
  }) as Invoice;
}

describe('invoice screen', () => {
  let bridge: FakeBridge;
  let invoice: Invoice;
  beforeEach(() => {
    bridge = installFakeBridge();
    invoice = draft();
    bridge.answer('invoice_get', () => ({ ok: invoice }));
    bridge.answer('patients_get', { ok: { id: 'p-1', nameAr: null, nameEn: 'Mona Adel' } });
    bridge.answer('chart_meta', { ok: { numbering: 'fdi', teeth: [] } });
    bridge.answer('visits_list', { ok: [] });
    bridge.answer('plans_list', { ok: [] });
    bridge.answer('billing_bucket_balance', { ok: { chargedPt: 100_000, paidPt: 0, remainingPt: 100_000 } });
    bridge.answer('invoice_void_check', { ok: { paidPt: 0, billedAfterPt: 0, excessPt: 0 } });
  });
  const show = () =>
    renderScreen(<InRouter href="/invoices/i-1" routes={[{ path: '/invoices/$id', component: InvoiceScreen }]} />, {
      language: 'en',
    });

  it('names each line’s actions by the line', async () => {
    show();
    for (const description of ['Crown', 'Scaling']) {
      expect(await screen.findByRole('button', { name: `Edit — ${description}` })).toBeTruthy();
      expect(screen.getByRole('button', { name: `Remove from invoice — ${description}` })).toBeTruthy();
    }
  });

  it('keeps the focus on “Apply discount” in the form drawn for the new discount', async () => {
    bridge.answer('invoice_set_discount', (args) => {
      invoice = {
        ...invoice,
        discount: args.discount as Invoice['discount'],
        invoiceDiscountPt: 10_000,
        totalPt: 90_000,
      };
      return { ok: null };
    });
    show();
    fireEvent.change(await screen.findByRole('combobox', { name: 'Invoice discount' }), {
      target: { value: 'amount' },
    });
    const panel = screen.getByRole('button', { name: 'Apply discount' }).closest('form')!;
    fireEvent.change(within(panel).getByRole('textbox', { name: /^Invoice discount - / }), {
      target: { value: '100' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Apply discount' }));
    await waitFor(() => expect(bridge.count('invoice_set_discount')).toBe(1));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Apply discount' })));
  });

  it('hands the focus to the issued invoice’s first action after “Issue invoice”, the refresh not yet over', async () => {
    // A corrected draft, whose balance is read again with the invoice.
    invoice = draft({ reissueOf: 'i-0', reissueOfNumber: 'R-0001' });
    const balance = held();
    bridge.answer('invoice_issue', () => {
      invoice = { ...invoice, status: 'issued', number: 'R-0002', issuedAt: 1_740_000_000_000 };
      bridge.answer('billing_bucket_balance', balance.answer);
      return { ok: 'R-0002' };
    });
    show();
    const issue = await screen.findByRole('button', { name: 'Issue invoice' });
    issue.focus();
    fireEvent.click(issue);
    await screen.findByRole('button', { name: 'Void invoice' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Print invoice' })));
    balance.release({ ok: { chargedPt: 100_000, paidPt: 0, remainingPt: 100_000 } });
  });
  it('hands the focus to “Re-issue” once the invoice is voided', async () => {
    invoice = draft({ status: 'issued', number: 'R-0002', issuedAt: 1_740_000_000_000 });
    bridge.answer('installments_list', { ok: [] });
    bridge.answer('invoice_void', () => {
      invoice = { ...invoice, status: 'void', voidReason: 'wrong patient' };
      return { ok: null };
    });
    show();
    const opener = await screen.findByRole('button', { name: 'Void invoice' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText(/^Reason/), { target: { value: 'wrong patient' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Void invoice' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Re-issue' })));
  });

  it('names the installment plan that a void or a correction cancels, and the void dialog dismisses with Back, in both languages', async () => {
    invoice = draft({ status: 'issued', number: 'R-0001', issuedAt: 1_740_000_000_000 });
    bridge.answer('installments_list', {
      ok: [
        schedule('s-1', { invoiceId: 'i-1', appliesTo: 'invoice' }, [
          [25_000, 25_000, 'paid'],
          [25_000, 10_000, 'partial'],
          [25_000, 0],
          [25_000, 0],
        ]),
        schedule('s-2', { invoiceId: 'i-1', appliesTo: 'invoice', status: 'cancelled' }, [[50_000, 0]]),
        schedule('s-3', { invoiceId: 'i-9', appliesTo: 'invoice' }, [[50_000, 0]]),
      ],
    });
    const cases = [
      [
        'en',
        'Void invoice',
        'Back',
        'Correct invoice',
        'The installment plan of 4 installments (3 still due) will be cancelled.',
        'Once the corrected invoice is issued, the billing tab offers a new plan for it.',
      ],
      [
        'ar',
        'إلغاء الفاتورة',
        'رجوع',
        'تصحيح الفاتورة',
        'ستُلغى خطة التقسيط المكوّنة من 4 أقساط (غير المسدَّد منها: 3).',
        'بعد إصدار الفاتورة المصححة، يعرض تبويب الحسابات إنشاء خطة جديدة لها.',
      ],
    ] as const;
    for (const [language, voidLabel, backLabel, correctLabel, planLine, afterLine] of cases) {
      const view = renderScreen(
        <InRouter href="/invoices/i-1" routes={[{ path: '/invoices/$id', component: InvoiceScreen }]} />,
        { language },
      );
      fireEvent.click(await screen.findByRole('button', { name: voidLabel }));
      let dialog = await screen.findByRole('dialog');
      await within(dialog).findByText(planLine);
      expect(within(dialog).queryByText(afterLine)).toBeNull();
      // The dismiss button does not say "إلغاء" beside the void's "إلغاء الفاتورة".
      expect(within(dialog).getByRole('button', { name: backLabel })).toBeTruthy();
      expect(
        within(dialog)
          .queryAllByRole('button', { name: /إلغاء|Cancel/ })
          .map((button) => button.textContent),
      ).toEqual(language === 'ar' ? [voidLabel] : []);
      fireEvent.keyDown(dialog, { key: 'Escape' });
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      fireEvent.click(screen.getByRole('button', { name: correctLabel }));
      dialog = await screen.findByRole('dialog');
      expect(within(dialog).getByText(planLine)).toBeTruthy();
      expect(within(dialog).getByText(afterLine)).toBeTruthy();
      view.unmount();
    }
  });

  it('says nothing of plans when the invoice has none', async () => {
    invoice = draft({ status: 'issued', number: 'R-0001', issuedAt: 1_740_000_000_000 });
    bridge.answer('installments_list', {
      ok: [schedule('s-3', { invoiceId: 'i-9', appliesTo: 'invoice' }, [[50_000, 0]])],
    });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Void invoice' }));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(bridge.count('installments_list')).toBe(1));
    expect(within(dialog).queryByText(/installment plan/)).toBeNull();
  });
});

describe('a line whose work was undone', () => {
  it.each([
    [
      'issued',
      'en',
      'Work undone',
      'This work was undone after it was billed, but this line still charges it. Void or correct the invoice to stop charging it.',
    ],
    ['draft', 'en', 'Work undone', 'This work was undone: remove this line before issuing the invoice.'],
    [
      'issued',
      'ar',
      'تم التراجع عن العمل',
      'تم التراجع عن هذا العمل بعد فوترته، لكن هذا البند ما زال يطالب به. ألغِ الفاتورة أو صحّحها حتى لا يبقى مطلوبًا.',
    ],
  ] as const)('is marked on an %s invoice (%s)', async (status, language, badge, hint) => {
    const bridge = installFakeBridge();
    const invoice = draft({
      status,
      number: status === 'issued' ? 'R-0001' : null,
      lines: [
        { ...line('l-1', 'Crown'), performedProcedureId: 'w-1', workUndone: true },
        { ...line('l-2', 'Scaling'), performedProcedureId: 'w-2', workUndone: false },
      ],
    });
    bridge.answer('invoice_get', { ok: invoice });
    bridge.answer('patients_get', { ok: { id: 'p-1', nameAr: null, nameEn: 'Mona Adel' } });
    bridge.answer('chart_meta', { ok: { numbering: 'fdi', teeth: [] } });
    bridge.answer('visits_list', { ok: [] });
    bridge.answer('plans_list', { ok: [] });
    renderScreen(<InRouter href="/invoices/i-1" routes={[{ path: '/invoices/$id', component: InvoiceScreen }]} />, {
      language,
    });
    const marked = (await screen.findByText(hint)).closest('tr')!;
    expect(marked.getAttribute('data-line')).toBe('l-1');
    expect(within(marked).getByText(badge)).toBeTruthy();
    expect(document.querySelectorAll('[data-work-undone]')).toHaveLength(1);
  });
});

describe('a new plan for a corrected invoice', () => {
  const row = (id: string, more: Record<string, unknown>) =>
    ({
      id,
      number: null,
      status: 'issued',
      appliesTo: 'visit',
      visitId: 'v-1',
      planId: null,
      visitDate: null,
      planTitle: null,
      issuedAt: 1,
      createdAt: 1,
      totalPt: 100_000,
      reissueOf: null,
      ...more,
    }) as never;
  const old = row('i-1', { number: 'R-0001', status: 'void' });
  const fresh = row('i-2', { number: 'R-0002', reissueOf: 'i-1' });
  const cancelledPlan = schedule('s-1', { invoiceId: 'i-1', appliesTo: 'invoice', status: 'cancelled' }, [[50_000, 0]]);
  it.each([
    [
      'the replacement of an invoice whose plan was cancelled',
      [old, fresh],
      [cancelledPlan],
      60_000,
      [{ invoiceId: 'i-2', number: 'R-0002', oldNumber: 'R-0001', maxPt: 60_000 }],
    ],
    [
      'not while the replacement is a draft',
      [old, row('i-2', { status: 'draft', reissueOf: 'i-1' })],
      [cancelledPlan],
      60_000,
      [],
    ],
    ['not when the old invoice had no plan', [old, fresh], [], 60_000, []],
    [
      'not once the replacement has a plan',
      [old, fresh],
      [cancelledPlan, schedule('s-2', { invoiceId: 'i-2', appliesTo: 'invoice' }, [[50_000, 0]])],
      60_000,
      [],
    ],
    ['not when nothing is owed', [old, fresh], [cancelledPlan], 0, []],
  ])('offers %s', (_, invoices, plans, remainingPt, expected) => {
    expect(replacementPlanOffers(invoices, plans, [bucket('v-1', remainingPt)])).toEqual(expected);
  });
});
