import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { InRouter } from '../../test/in_router';
import { renderScreen } from '../../test/render_screen';
import type { Invoice, InvoiceLine } from './billing_types';
import { InvoiceScreen } from './InvoiceScreen';

function line(id: string, descriptionEn: string): InvoiceLine {
  return {
    id, performedProcedureId: null, procedureId: null, descriptionAr: null, descriptionEn, tooth: null, surfaces: null, arch: null, qty: 1,
    unitPricePt: 50_000, discount: null, discountReason: null, discountPt: 0, sharePt: 0, vatExempt: false, vatPt: 0, lineTotalPt: 50_000,
  } as InvoiceLine;
}

function draft(overrides: Partial<Invoice> = {}): Invoice {
  return {
    id: 'i-1', patientId: 'p-1', number: null, status: 'draft', appliesTo: 'visit', visitId: 'v-1', planId: null, visitDate: '2025-03-01',
    planTitle: null, issuedAt: null, voidedAt: null, voidReason: null, reissueOf: null, reissueOfNumber: null, reissuedAs: null,
    subtotalPt: 100_000, discount: null, discountReason: null, discountPt: 0, invoiceDiscountPt: 0, vatRateBp: 0, vatPt: 0, totalPt: 100_000,
    notes: null, createdAt: 1_740_000_000_000, zeroPriceLines: 0,
    lines: [line('l-1', 'Crown'), line('l-2', 'Scaling')],
    ...overrides,
  } as Invoice;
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
  const show = () => renderScreen(<InRouter href="/invoices/i-1" routes={[{ path: '/invoices/$id', component: InvoiceScreen }]} />, { language: 'en' });

  it('names each line’s actions by the line', async () => {
    show();
    for (const description of ['Crown', 'Scaling']) {
      expect(await screen.findByRole('button', { name: `Edit — ${description}` })).toBeTruthy();
      expect(screen.getByRole('button', { name: `Remove from invoice — ${description}` })).toBeTruthy();
    }
  });

  it('keeps the focus on “Apply discount” in the form drawn for the new discount', async () => {
    bridge.answer('invoice_set_discount', (args) => {
      invoice = { ...invoice, discount: args.discount as Invoice['discount'], invoiceDiscountPt: 10_000, totalPt: 90_000 };
      return { ok: null };
    });
    show();
    fireEvent.change(await screen.findByRole('combobox', { name: 'Invoice discount' }), { target: { value: 'amount' } });
    const panel = screen.getByRole('button', { name: 'Apply discount' }).closest('form')!;
    fireEvent.change(within(panel).getByRole('textbox', { name: /^Invoice discount - / }), { target: { value: '100' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply discount' }));
    await waitFor(() => expect(bridge.count('invoice_set_discount')).toBe(1));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Apply discount' })));
  });

  it('hands the focus to the issued invoice’s first action after “Issue invoice”', async () => {
    bridge.answer('invoice_issue', () => {
      invoice = { ...invoice, status: 'issued', number: 'R-0001', issuedAt: 1_740_000_000_000 };
      return { ok: 'R-0001' };
    });
    show();
    const issue = await screen.findByRole('button', { name: 'Issue invoice' });
    issue.focus();
    fireEvent.click(issue);
    await screen.findByRole('button', { name: 'Void invoice' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Print invoice' })));
  });
});
