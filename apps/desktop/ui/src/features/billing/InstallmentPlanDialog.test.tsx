import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { equalParts } from './installment_split';
import { InstallmentPlanDialog, type ScheduleScope } from './InstallmentPlanDialog';

describe('equal split', () => {
  it.each([
    [1000, 3, [333, 333, 334]],
    [100050, 2, [50025, 50025]],
    [7, 7, [1, 1, 1, 1, 1, 1, 1]],
    [100, 60, [...Array(59).fill(1), 41]],
  ])('%d in %d', (total, count, parts) => {
    expect(equalParts(total, count)).toEqual(parts);
    expect(equalParts(total, count).reduce((a, b) => a + b, 0)).toBe(total);
  });
});

describe('instalment plan dialog', () => {
  let bridge: FakeBridge;
  const onClose = vi.fn();
  beforeEach(() => {
    onClose.mockReset();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 2, 10, 10, 0));
    bridge = installFakeBridge();
    bridge.answer('installments_create', { ok: 'plan1' });
  });

  const open = (scope: ScheduleScope = 'visit', remainingPt = 100050) =>
    renderScreen(
      <InstallmentPlanDialog
        scope={scope}
        id="b1"
        remainingPt={remainingPt}
        title="Installments for Visit 5 Jan 2026"
        onClose={onClose}
      />,
      {
        language: 'en',
      },
    );
  const field = (label: RegExp) => screen.getByLabelText(label) as HTMLInputElement;
  const create = () => fireEvent.click(screen.getByRole('button', { name: 'Create schedule' }));
  const sent = () =>
    bridge.calls.filter((call) => call.command === 'installments_create').map((call) => call.args.input);

  it('opens with what remains, previews the split and creates equal instalments', async () => {
    open();
    expect(field(/^Amount to split/).value).toBe('1000.50');
    expect(screen.getByText('At most 1,000.50')).toBeTruthy();
    fireEvent.change(field(/^Amount to split/), { target: { value: '10' } });
    await waitFor(() => expect(document.querySelector('[data-preview]')?.textContent).toBe('3.333.333.34'));
    fireEvent.change(field(/^Number of installments/), { target: { value: '61' } });
    await waitFor(() => expect(document.querySelector('[data-preview]')).toBeNull());
    fireEvent.change(field(/^Number of installments/), { target: { value: '4' } });
    fireEvent.change(field(/^Months apart/), { target: { value: '2' } });
    create();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sent()).toEqual([
      {
        appliesTo: 'visit',
        visitId: 'b1',
        planId: null,
        invoiceId: null,
        totalPt: 1000,
        count: 4,
        firstDue: '2026-03-10',
        everyMonths: 2,
        parts: null,
        notes: null,
      },
    ]);
    expect(await screen.findByText('Installment schedule created.')).toBeTruthy();
  });

  it.each([
    ['1000.51', 'The amount must be more than 0 and not more than what remains.'],
    ['0', 'An amount was expected.'],
  ])('refuses a total of %s without a call', async (typed, message) => {
    open();
    fireEvent.change(field(/^Amount to split/), { target: { value: typed } });
    create();
    expect(await screen.findByText(message)).toBeTruthy();
    expect(sent()).toEqual([]);
  });

  it.each([
    ['Number of installments', '1'],
    ['Number of installments', '2.5'],
    ['Number of installments', ''],
    ['Months apart', '13'],
    ['Months apart', '0'],
  ])('refuses %s %j', async (label, typed) => {
    open();
    fireEvent.change(field(new RegExp(`^${label}`)), { target: { value: typed } });
    create();
    expect(await screen.findByText('Choose between 2 and 60 installments.')).toBeTruthy();
    expect(sent()).toEqual([]);
  });

  it('refuses a total in piastres smaller than the count', async () => {
    open();
    fireEvent.change(field(/^Amount to split/), { target: { value: '0.02' } });
    create();
    expect(await screen.findByText('Choose between 2 and 60 installments.')).toBeTruthy();
  });

  it('takes custom rows in order, marks dates going back and a sum that differs, and keeps rows across a mode switch', async () => {
    open('invoice', 2000);
    fireEvent.change(screen.getByLabelText(/^Schedule/), { target: { value: 'custom' } });
    const editor = () => document.querySelector('[data-editor="installment-parts"]') as HTMLElement;
    await waitFor(() => expect(editor()).toBeTruthy());
    const deletes = () => within(editor()).getAllByRole('button', { name: 'Delete' }) as HTMLButtonElement[];
    expect(deletes()[0].disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Add installment' }));
    const dates = () => within(editor()).getAllByLabelText('Due date') as HTMLInputElement[];
    const amounts = () => within(editor()).getAllByLabelText('Amount') as HTMLInputElement[];
    fireEvent.change(dates()[0], { target: { value: '01/05/2026' } });
    fireEvent.change(dates()[1], { target: { value: '01/04/2026' } });
    fireEvent.change(amounts()[0], { target: { value: '5' } });
    fireEvent.change(amounts()[1], { target: { value: '10' } });
    const sum = () => document.querySelector('[data-sum]') as HTMLElement;
    expect(sum().textContent).toBe('Installments add up to 15.00 of 20.00');
    expect(sum().dataset.sum).toBe('differs');
    create();
    expect(await screen.findByText('Due dates must not go backwards.')).toBeTruthy();
    expect(screen.getByText('The installments must add up exactly to the amount.')).toBeTruthy();
    expect(sent()).toEqual([]);

    fireEvent.change(screen.getByLabelText(/^Schedule/), { target: { value: 'equal' } });
    fireEvent.change(screen.getByLabelText(/^Schedule/), { target: { value: 'custom' } });
    await waitFor(() => expect(amounts()).toHaveLength(2));
    expect(amounts()[1].value).toBe('10');
    fireEvent.change(dates()[1], { target: { value: '01/06/2026' } });
    fireEvent.change(amounts()[1], { target: { value: '15' } });
    await waitFor(() => expect(sum().dataset.sum).toBe('equal'));
    create();
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toEqual({
      appliesTo: 'invoice',
      visitId: null,
      planId: null,
      invoiceId: 'b1',
      totalPt: 2000,
      count: null,
      firstDue: null,
      everyMonths: null,
      parts: [
        { dueDate: '2026-05-01', amountPt: 500 },
        { dueDate: '2026-06-01', amountPt: 1500 },
      ],
      notes: null,
    });
  });

  it('a bad count left from equal mode still blocks a custom schedule', async () => {
    open('plan', 1000);
    fireEvent.change(field(/^Number of installments/), { target: { value: '1' } });
    fireEvent.change(screen.getByLabelText(/^Schedule/), { target: { value: 'custom' } });
    await waitFor(() => expect(document.querySelector('[data-editor]')).toBeTruthy());
    const editor = document.querySelector('[data-editor]') as HTMLElement;
    fireEvent.change(within(editor).getByLabelText('Amount'), { target: { value: '10' } });
    create();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sent()).toEqual([]);
  });

  it('shows the command refusal in the banner and stays open', async () => {
    bridge.answer('installments_create', { error: { code: 'installments_exist', message: 'exists' } });
    open('invoice', 5000);
    create();
    expect(await screen.findByText('There is already an active installment schedule here.')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});
