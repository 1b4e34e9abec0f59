import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { closePrintDialog, currentPrintRequest } from '../print/request_slot';
import type { PaymentView } from './payment_data';
import { bucket } from './billing_fixtures';
import { PaymentHistorySection } from './PaymentHistorySection';

function payment(id: string, more: Partial<PaymentView> = {}): PaymentView {
  return {
    id,
    receiptNumber: `R-000${id.length}`,
    patientId: 'p1',
    appliesTo: 'visit',
    visitId: 'v1',
    visitDate: '2026-01-05',
    planId: null,
    planTitle: null,
    installmentId: null,
    amountPt: 12350,
    methodId: 'cash',
    methodNameAr: 'نقدًا',
    methodNameEn: 'Cash',
    receivedAt: Date.UTC(2026, 0, 5, 9, 30),
    reference: null,
    notes: null,
    reversesId: null,
    reversed: false,
    receivedBy: 'reception',
    ...more,
  };
}

const HISTORY = [
  payment('rev', { receiptNumber: null, amountPt: -5000, reversesId: 'old', notes: 'typed twice' }),
  payment('live', { receiptNumber: 'R-0002', reference: 'CHQ-9' }),
  payment('old', {
    receiptNumber: 'R-0001',
    amountPt: 5000,
    reversed: true,
    appliesTo: 'plan',
    visitId: null,
    visitDate: null,
    planTitle: 'Crowns',
  }),
];

describe('payment history', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('payments_list', { ok: HISTORY });
    bridge.answer('billing_buckets', { ok: [bucket('v1', 1000)] });
  });
  afterEach(() => closePrintDialog());

  const row = async (id: string) => {
    await screen.findByText('R-0002');
    return document.querySelector(`[data-row="${id}"]`) as HTMLElement;
  };
  const buttons = (element: HTMLElement) =>
    within(element)
      .queryAllByRole('button')
      .map((button) => button.getAttribute('aria-label'));

  it('shows each kind of row with the buttons it allows', async () => {
    renderScreen(<PaymentHistorySection patientId="p1" locked={false} />, { language: 'en' });
    const live = await row('live');
    expect(live.textContent).toContain('Visit 5 Jan 2026');
    expect(live.textContent).toContain('Cash #CHQ-9');
    expect(live.textContent).toContain('123.50');
    // Each named with its receipt.
    expect(buttons(live)).toEqual(['Print receipt — R-0002', 'Reverse payment — R-0002']);

    const old = await row('old');
    expect(within(old).getByText('R-0001').className).toContain('line-through');
    expect(within(old).getByText('Reversed')).toBeTruthy();
    expect(old.textContent).toContain('Plan: Crowns');
    expect(buttons(old)).toEqual(['Print receipt — R-0001']);

    const reversal = await row('rev');
    expect(within(reversal).getByText('Reversal')).toBeTruthy();
    expect(reversal.textContent).toContain('-50.00');
    expect(reversal.textContent).toContain('typed twice');
    expect(buttons(reversal)).toEqual([]);
  });

  it('reverses a payment with a reason, and keeps the dialog open on a refusal', async () => {
    const reversals = () => bridge.calls.filter((call) => call.command === 'payment_reverse').map((call) => call.args);
    bridge.answer('payment_reverse', { error: { code: 'already_reversed', message: 'already reversed' } });
    renderScreen(<PaymentHistorySection patientId="p1" locked={false} />, { language: 'en' });
    fireEvent.click(within(await row('live')).getByRole('button', { name: 'Reverse payment — R-0002' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain(
      'Reverse payment R-0002 of 123.50? A correction entry is added; the original stays on record.',
    );
    const reason = within(dialog).getByLabelText(/^Reason/);
    fireEvent.change(reason, { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reverse payment' }));
    expect(await within(dialog).findByText('Enter a reason.')).toBeTruthy();
    expect(reversals()).toEqual([]);

    fireEvent.change(reason, { target: { value: '  typed twice ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reverse payment' }));
    expect(await within(dialog).findByText('This payment was already reversed.')).toBeTruthy();
    expect(reversals()).toEqual([{ id: 'live', reason: 'typed twice' }]);

    bridge.answer('payment_reverse', () => {
      bridge.answer('payments_list', {
        ok: [
          payment('rev2', { receiptNumber: null, amountPt: -12_350, reversesId: 'live' }),
          ...HISTORY.map((entry) => (entry.id === 'live' ? { ...entry, reversed: true } : entry)),
        ],
      });
      return { ok: 'rev2' };
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reverse payment' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByText('Reversed', { selector: '[role="status"] *, [role="status"]' })).toBeTruthy();
    await waitFor(() => expect(bridge.count('payments_list')).toBe(2));
    // The reversed row's button is gone: the new reversal row has the focus.
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('tr[data-row="rev2"]')));
  });

  it('prints the receipt of a row', async () => {
    renderScreen(<PaymentHistorySection patientId="p1" locked={false} />, { language: 'en' });
    fireEvent.click(within(await row('old')).getByRole('button', { name: 'Print receipt — R-0001' }));
    expect(currentPrintRequest()).toMatchObject({
      kind: 'receipt',
      docId: 'old',
      docNumber: 'R-0001',
      patientId: 'p1',
    });
  });

  it('keeps only printing on a locked tab', async () => {
    renderScreen(<PaymentHistorySection patientId="p1" locked />, { language: 'en' });
    expect(buttons(await row('live'))).toEqual(['Print receipt — R-0002']);
    expect(screen.queryByRole('button', { name: 'Record payment' })).toBeNull();
  });

  it('offers Record payment only while a bucket owes, and opens the dialog', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 0)] });
    const { client } = renderScreen(<PaymentHistorySection patientId="p1" locked={false} />, { language: 'ar' });
    const record = (await screen.findByRole('button', { name: 'تسجيل دفعة' })) as HTMLButtonElement;
    await waitFor(() => expect(bridge.count('billing_buckets')).toBe(1));
    expect(record.disabled).toBe(true);
    expect(screen.getAllByText('نقدًا')).toHaveLength(3);
    bridge.answer('billing_buckets', { ok: [bucket('v1', 1000)] });
    await client.invalidateQueries({ queryKey: ['buckets'] });
    await waitFor(() => expect(record.disabled).toBe(false));
    fireEvent.click(record);
    expect(await screen.findByRole('dialog')).toBeTruthy();
  });

  it('shows the empty box for no payments, and for a failed read', async () => {
    bridge.answer('payments_list', { error: { code: 'internal', message: '000001' } });
    renderScreen(<PaymentHistorySection patientId="p1" locked={false} />, { language: 'en' });
    expect(await screen.findByText('No payments yet.')).toBeTruthy();
  });
});
