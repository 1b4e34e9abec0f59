import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { bucket, schedule } from './billing_fixtures';
import { openInstallments, type InvoiceBucketRow } from './payment_data';
import { PaymentDialog } from './PaymentDialog';

const METHODS = [
  { id: 'cash', code: 'cash', nameAr: 'نقدًا', nameEn: 'Cash', sort: 0, active: true },
  { id: 'card', code: 'card', nameAr: 'بطاقة', nameEn: 'Card', sort: 1, active: true },
];

describe('open instalments of a bucket', () => {
  const invoices: InvoiceBucketRow[] = [
    { id: 'inv1', appliesTo: 'visit', visitId: 'v1', planId: null },
    { id: 'inv2', appliesTo: 'plan', visitId: null, planId: 'tp1' },
  ];
  const plans = [
    schedule('direct', { visitId: 'v1' }, [
      [1000, 1000],
      [1000, 400],
    ]),
    schedule('byInvoice', { appliesTo: 'invoice', invoiceId: 'inv1' }, [[500, 0]]),
    schedule('cancelled', { visitId: 'v1', status: 'cancelled' }, [[700, 0]]),
    schedule('otherVisit', { visitId: 'v2' }, [[800, 0]]),
    schedule('wholePlan', { appliesTo: 'plan', planId: 'tp1' }, [[900, 0]]),
    schedule('planInvoice', { appliesTo: 'invoice', invoiceId: 'inv2' }, [[300, 100]]),
    schedule('lostInvoice', { appliesTo: 'invoice', invoiceId: 'gone' }, [[200, 0]]),
  ];
  it.each([
    ['visit', 'v1', ['direct-2:600', 'byInvoice-1:500']],
    ['visit', 'v2', ['otherVisit-1:800']],
    ['plan', 'tp1', ['wholePlan-1:900', 'planInvoice-1:200']],
    ['plan', 'v1', []],
    ['visit', '', []],
  ] as const)('%s %s', (kind, id, expected) => {
    expect(
      openInstallments(plans, invoices, kind, id).map((open) => `${open.installment.id}:${open.stillDuePt}`),
    ).toEqual(expected);
  });
});

describe('payment dialog', () => {
  let bridge: FakeBridge;
  const onClose = vi.fn();
  beforeEach(() => {
    onClose.mockReset();
    bridge = installFakeBridge();
    bridge.answer('payment_methods_list', { ok: METHODS });
    bridge.answer('installments_list', { ok: [] });
    bridge.answer('invoices_list', { ok: [] });
    bridge.answer('payment_record', { ok: 'pay1' });
  });

  const open = (preset: { appliesTo: 'visit' | 'plan'; id: string } | null = null, language: 'en' | 'ar' = 'en') =>
    renderScreen(<PaymentDialog patientId="p1" preset={preset} onClose={onClose} />, { language });
  const amountField = () => screen.findByLabelText(/^Amount/) as Promise<HTMLInputElement>;
  const recorded = () =>
    bridge.calls.filter((call) => call.command === 'payment_record').map((call) => call.args.input);

  // The first dialog of a session: the balance is read before the field is drawn and focused.
  it('selects the prefilled amount that arrives after its field took the focus', async () => {
    const methods = held();
    const plans = held();
    bridge.answer('billing_buckets', { ok: [bucket('v1', 79750)] });
    bridge.answer('payment_methods_list', methods.answer);
    bridge.answer('installments_list', plans.answer);
    open();
    await waitFor(() => expect(bridge.count('billing_buckets')).toBe(1));
    // The balance is in before the methods: the field comes, with it, once they are.
    await act(async () => methods.release({ ok: METHODS }));
    const amount = await amountField();
    await waitFor(() => expect(document.activeElement).toBe(amount));
    await waitFor(() => expect(amount.value).toBe('797.50'));
    const selected = () => amount.value.slice(amount.selectionStart ?? 0, amount.selectionEnd ?? 0);
    await waitFor(() => expect(selected()).toBe('797.50'));
    // The instalments that come later change the amount: it is selected again.
    await act(async () => plans.release({ ok: [schedule('direct', { visitId: 'v1' }, [[40000, 0]])] }));
    await waitFor(() => expect(amount.value).toBe('400'));
    await waitFor(() => expect(selected()).toBe('400'));
  });

  it('starts on the preset bucket with its remaining amount and the first method, and records a typed Arabic amount', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000), bucket('v2', 25050, { visitDate: '2026-01-02' })] });
    open({ appliesTo: 'visit', id: 'v2' });
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('250.50'));
    // The amount is what the desk types first: prefilled and selected, so typing replaces it.
    await waitFor(() => expect(document.activeElement).toBe(amount));
    const selected = () => amount.value.slice(amount.selectionStart ?? 0, amount.selectionEnd ?? 0);
    await waitFor(() => expect(selected()).toBe('250.50'));
    amount.setSelectionRange(6, 6);
    fireEvent.focus(amount);
    expect(selected()).toBe('250.50');
    expect(screen.getByText('At most 250.50 · Type an amount such as 500 or 500.50')).toBeTruthy();
    expect((screen.getByLabelText(/^Method/) as HTMLSelectElement).value).toBe('cash');
    fireEvent.change(amount, { target: { value: '١٢٣٫٥' } });
    fireEvent.change(screen.getByLabelText(/^Reference/), { target: { value: '  CHQ-9 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Record payment' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(recorded()).toEqual([
      {
        appliesTo: 'visit',
        visitId: 'v2',
        planId: null,
        installmentId: null,
        amountPt: 12350,
        methodId: 'cash',
        reference: 'CHQ-9',
        notes: null,
      },
    ]);
    expect(await screen.findByText('Payment recorded.')).toBeTruthy();
  });

  it.each([
    ['1000.01', 'A payment cannot be more than what remains to be paid.'],
    ['12.345', 'An amount was expected.'],
    ['1.2.3', 'An amount was expected.'],
    ['0', 'An amount was expected.'],
    ['', 'An amount was expected.'],
  ])('refuses the amount %j without a call', async (typed, message) => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000)] });
    open();
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('1000'));
    fireEvent.change(amount, { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Record payment' }));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(recorded()).toEqual([]);
  });

  it('refuses a reference of 101 characters and notes of 301', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000)] });
    open();
    await amountField();
    fireEvent.change(screen.getByLabelText(/^Reference/), { target: { value: 'x'.repeat(101) } });
    fireEvent.change(screen.getByLabelText(/^Notes/), { target: { value: 'y'.repeat(301) } });
    fireEvent.click(screen.getByRole('button', { name: 'Record payment' }));
    await waitFor(() =>
      expect(screen.getAllByText(/^This text is too long/).map((text) => text.textContent)).toEqual([
        'This text is too long: at most 100 characters.',
        'This text is too long: at most 300 characters.',
      ]),
    );
    expect(recorded()).toEqual([]);
  });

  it('preselects the first open instalment with the smaller of its due and what remains, and sends it', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 6000, { hasInstallments: true })] });
    bridge.answer('installments_list', {
      ok: [
        schedule('s', { visitId: 'v1' }, [
          [10000, 0, 'overdue'],
          [10000, 0],
        ]),
      ],
    });
    open({ appliesTo: 'visit', id: 'v1' });
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('60'));
    const choice = screen.getByLabelText(/^Installment/) as HTMLSelectElement;
    expect(choice.value).toBe('s-1');
    expect([...choice.options].map((option) => option.text)).toEqual([
      'Not for an installment',
      '1 · 1 Feb 2026 · 100.00 · Overdue',
      '2 · 1 Mar 2026 · 100.00',
    ]);
    expect(
      await screen.findByText('A payment for an installment cannot be more than what that installment still needs.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Record payment' }));
    await waitFor(() => expect(recorded()).toHaveLength(1));
    expect(recorded()[0]).toMatchObject({ installmentId: 's-1', amountPt: 6000 });
  });

  it('with only plan buckets owed, disables the visit kind and starts on the plan', async () => {
    bridge.answer('billing_buckets', {
      ok: [bucket('v1', 0), bucket('tp1', 5000, { appliesTo: 'plan', visitDate: null, planTitle: null })],
    });
    open();
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('50'));
    expect((screen.getByLabelText('This visit') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText('The treatment plan as a whole') as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole('option', { name: 'Plan: Treatment plan — Remaining: 50.00' })).toBeTruthy();
  });

  it('keeps the chosen bucket and typed amount when the buckets are read again', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000), bucket('v2', 5000, { visitDate: '2026-01-02' })] });
    const { client } = open({ appliesTo: 'visit', id: 'v1' });
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('1000'));
    fireEvent.change(screen.getByLabelText(/^Visit/), { target: { value: 'v2' } });
    await waitFor(() => expect(amount.value).toBe('50'));
    fireEvent.change(amount, { target: { value: '20' } });
    await client.invalidateQueries({ queryKey: ['buckets'] });
    await waitFor(() => expect(bridge.count('billing_buckets')).toBe(2));
    const again = await amountField();
    expect(again.value).toBe('20');
    expect((screen.getByLabelText(/^Visit/) as HTMLSelectElement).value).toBe('v2');
  });

  it('shows the notice and no way to record when nothing is owed', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 0)] });
    open();
    expect(await screen.findByText('Nothing is owed on any visit or plan.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Record payment' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the dialog and its values open with the rejection in the banner', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000)] });
    bridge.answer('payment_record', { error: { code: 'payment_exceeds_installment', message: 'too much' } });
    open();
    const amount = await amountField();
    await waitFor(() => expect(amount.value).toBe('1000'));
    fireEvent.change(amount, { target: { value: '500' } });
    fireEvent.click(screen.getByRole('button', { name: 'Record payment' }));
    expect(
      await screen.findByText('A payment for an installment cannot be more than that installment still needs.'),
    ).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect(((await amountField()) as HTMLInputElement).value).toBe('500');
  });

  it('offers a method saved meanwhile once the method lists are reloaded, keeping the chosen one', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000)] });
    const { client } = open();
    await amountField();
    expect(screen.queryByRole('option', { name: 'Bank transfer' })).toBeNull();
    bridge.answer('payment_methods_list', {
      ok: [...METHODS, { id: 'bank', code: null, nameAr: null, nameEn: 'Bank transfer', sort: 5, active: true }],
    });
    await client.invalidateQueries({ queryKey: ['payment-methods'] });
    expect(await screen.findByRole('option', { name: 'Bank transfer' })).toBeTruthy();
    expect((screen.getByLabelText(/^Method/) as HTMLSelectElement).value).toBe('cash');
  });

  it('reads the methods in the language of the interface', async () => {
    bridge.answer('billing_buckets', { ok: [bucket('v1', 100000)] });
    open(null, 'ar');
    await screen.findByLabelText(/^المبلغ/);
    expect(screen.getByRole('option', { name: 'نقدًا' })).toBeTruthy();
  });
});
