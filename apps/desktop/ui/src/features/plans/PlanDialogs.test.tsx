import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { Procedure } from '../../shared/staff/types';
import { DeclineItemDialog } from './DeclineItemDialog';
import { EditPlanDialog, NewPlanDialog } from './PlanDialogs';
import { PlanItemForm } from './PlanItemForm';

function procedure(id: string, change: Partial<Procedure> = {}): Procedure {
  return {
    id,
    nameAr: null,
    nameEn: id,
    code: null,
    defaultDurationMin: 30,
    defaultPricePt: 10_000,
    categoryId: null,
    scope: 'tooth',
    chartEffect: null,
    active: true,
    vatExempt: false,
    ...change,
  };
}

const procedures = [
  procedure('Composite', { scope: 'surface', categoryId: 'c-resto', defaultPricePt: 85_000 }),
  procedure('Crown', { categoryId: 'c-pros', defaultPricePt: 0 }),
  procedure('Denture', { scope: 'arch', defaultPricePt: 500_000 }),
  procedure('Cleaning', { scope: 'mouth' }),
];

describe('add item form', () => {
  let bridge: FakeBridge;
  const onClose = vi.fn();
  beforeEach(() => {
    bridge = installFakeBridge();
    onClose.mockClear();
    bridge.answer('procedures_list', { ok: procedures });
    bridge.answer('procedure_categories_list', {
      ok: [
        { id: 'c-pros', nameAr: 'تركيبات', nameEn: 'Prosthetics', active: true },
        { id: 'c-resto', nameAr: 'ترميم', nameEn: 'Restorative', active: true },
      ],
    });
    bridge.answer('chart_meta', {
      ok: {
        numbering: 'fdi',
        teeth: [{ fdi: 36, text: '36', label: '36', anterior: false, primary: false, upper: false }],
      },
    });
    bridge.answer('plan_item_add', { ok: 'item-1' });
  });
  const show = (
    tooth: number | null,
    planStatus: 'accepted' | 'completed' = 'accepted',
    language: 'ar' | 'en' = 'en',
  ) =>
    renderScreen(<PlanItemForm planId="plan-1" planStatus={planStatus} phases={[]} tooth={tooth} onClose={onClose} />, {
      language,
    });
  const procedureList = () => screen.getByRole('combobox', { name: 'Procedure' }) as HTMLSelectElement;
  const price = () => screen.getByRole('textbox', { name: 'Unit price (EGP)' }) as HTMLInputElement;
  const add = () => fireEvent.click(screen.getByRole('button', { name: 'Add to plan' }));

  it('offers tooth work for a tooth, grouped in category order, and resets price and surfaces per procedure', async () => {
    show(36);
    await screen.findByRole('option', { name: /Composite/ });
    expect([...procedureList().querySelectorAll('optgroup')].map((g) => g.label)).toEqual([
      'Prosthetics',
      'Restorative',
    ]);
    expect(screen.queryByRole('option', { name: /Denture/ })).toBeNull();
    fireEvent.change(procedureList(), { target: { value: 'Composite' } });
    expect(price().value).toBe('850');
    expect(screen.getByText('Copied from the catalog. You can change it for this item only.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'O' }));
    fireEvent.click(screen.getByRole('button', { name: 'D' }));
    fireEvent.change(price(), { target: { value: '900' } });
    fireEvent.change(procedureList(), { target: { value: 'Crown' } });
    expect(price().value).toBe('0');
    expect(screen.getByText('The catalog has no price for this procedure yet.')).toBeTruthy();
    fireEvent.change(procedureList(), { target: { value: 'Composite' } });
    expect(screen.getByRole('button', { name: 'O' }).getAttribute('aria-pressed')).toBe('false');
    add();
    expect(await screen.findByText('Choose at least one surface.')).toBeTruthy();
    expect(bridge.count('plan_item_add')).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'D' }));
    fireEvent.click(screen.getByRole('button', { name: 'O' }));
    add();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'plan_item_add')?.args).toEqual({
      planId: 'plan-1',
      input: {
        procedureId: 'Composite',
        phaseId: null,
        tooth: 36,
        surfaces: 'OD',
        arch: null,
        qty: 1,
        unitPricePt: 85_000,
        description: null,
      },
    });
    expect(await screen.findByText('Added to the plan.')).toBeTruthy();
  });

  it('reads prices with the money reader and refuses what it cannot read', async () => {
    show(null);
    await screen.findByRole('option', { name: /Cleaning/ });
    fireEvent.change(procedureList(), { target: { value: 'Cleaning' } });
    for (const bad of ['12.345', '12.3.4', '']) {
      fireEvent.change(price(), { target: { value: bad } });
      add();
      expect(await screen.findByText('Enter a price such as 850 or 850.50.'), bad).toBeTruthy();
    }
    expect(bridge.count('plan_item_add')).toBe(0);
  });

  it('sends what the money reader reads, in piastres', async () => {
    for (const [typed, piastres] of [
      ['850.5', 85_050],
      ['١٬٢٥٠٫٥', 125_050],
      ['1,250', 125_000],
    ] as const) {
      const { unmount } = show(null);
      await screen.findByRole('option', { name: /Cleaning/ });
      fireEvent.change(procedureList(), { target: { value: 'Cleaning' } });
      fireEvent.change(price(), { target: { value: typed } });
      add();
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect((bridge.calls.at(-1)!.args.input as { unitPricePt: number }).unitPricePt, typed).toBe(piastres);
      onClose.mockClear();
      unmount();
    }
  });

  it('asks for an arch, and on a completed plan says that adding reopens it', async () => {
    show(null, 'completed');
    expect(screen.getByText('This plan is completed. Adding an item reopens it.')).toBeTruthy();
    await screen.findByRole('option', { name: /Denture/ });
    fireEvent.change(procedureList(), { target: { value: 'Denture' } });
    add();
    expect(await screen.findByText('Choose the upper or the lower arch.')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox', { name: 'Arch' }), { target: { value: 'lower' } });
    add();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.at(-1)!.args.input).toMatchObject({
      procedureId: 'Denture',
      tooth: null,
      arch: 'lower',
      unitPricePt: 500_000,
    });
    expect(await screen.findByText('Item added. The plan was reopened.')).toBeTruthy();
  });

  it('keeps the form open with the refusal in its red box', async () => {
    bridge.answer('plan_item_add', { error: { code: 'plan_closed', message: 'validation failed: plan_closed' } });
    show(null);
    await screen.findByRole('option', { name: /Cleaning/ });
    fireEvent.change(procedureList(), { target: { value: 'Cleaning' } });
    add();
    expect(
      within(await screen.findByRole('alert')).getByText(
        'This plan is completed or cancelled. Reopen it to change it.',
      ),
    ).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('decline dialog', () => {
  it('sends a real ISO day and the trimmed reason, and refuses a day that does not exist', async () => {
    const bridge = installFakeBridge();
    bridge.answer('plan_item_decline', { ok: null });
    bridge.answer('settings_get', { ok: { settings: { weekStart: 6 } } });
    const reload = vi.fn(async () => undefined);
    const onClose = vi.fn();
    renderScreen(
      <DeclineItemDialog item={{ id: 'item-1', nameAr: 'حشو', nameEn: 'Filling' }} reload={reload} onClose={onClose} />,
      { language: 'en' },
    );
    expect(
      screen.getByText(
        '“Filling” stays on the plan, marked as declined, and is left out of the totals. Use Delete instead if it was entered by mistake.',
      ),
    ).toBeTruthy();
    const date = screen.getByRole('textbox', { name: 'Date' }) as HTMLInputElement;
    expect(date.value).toMatch(/^\d{2}\/\d{2}\/\d{4}$/);
    fireEvent.change(date, { target: { value: '30/02/2024' } });
    fireEvent.click(screen.getByRole('button', { name: 'Patient declined' }));
    expect(await screen.findByText('A valid date was expected, as day/month/year.')).toBeTruthy();
    expect(bridge.count('plan_item_decline')).toBe(0);
    fireEvent.change(date, { target: { value: '28/02/2024' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Reason' }), { target: { value: '  cost  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Patient declined' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'plan_item_decline')?.args).toEqual({
      id: 'item-1',
      input: { date: '2024-02-28', reason: 'cost' },
    });
    expect(reload).toHaveBeenCalled();
  });
});

describe('new plan dialog', () => {
  it('is preset to the signed-in user’s doctor and sends null for no doctor', async () => {
    const bridge = installFakeBridge();
    bridge.answer('doctor_for_me', { ok: 'd-2' });
    bridge.answer('doctors_list', {
      ok: [
        { id: 'd-1', nameAr: null, nameEn: 'Dr One' },
        { id: 'd-2', nameAr: null, nameEn: 'Dr Two' },
      ],
    });
    bridge.answer('plan_create', { ok: 'plan-9' });
    bridge.answer('plans_list', { ok: [] });
    const onCreated = vi.fn();
    renderScreen(<NewPlanDialog patientId="pat-1" onCreated={onCreated} onClose={() => undefined} />, {
      language: 'en',
    });
    const doctor = (await screen.findByRole('combobox', { name: 'Doctor' })) as HTMLSelectElement;
    expect(doctor.value).toBe('d-2');
    fireEvent.change(screen.getByRole('textbox', { name: 'Plan title' }), { target: { value: 'x'.repeat(121) } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('This text is too long: at most 120 characters.')).toBeTruthy();
    expect(bridge.count('plan_create')).toBe(0);
    fireEvent.change(screen.getByRole('textbox', { name: 'Plan title' }), { target: { value: '  Upper right  ' } });
    fireEvent.change(doctor, { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('plan-9'));
    expect(bridge.calls.find((c) => c.command === 'plan_create')?.args).toEqual({
      patientId: 'pat-1',
      input: { title: 'Upper right', doctorId: null, notes: null },
    });
    expect(await screen.findByText('Plan created.')).toBeTruthy();
  });
});

describe('edit plan dialog', () => {
  it('keeps a doctor who is no longer active when other fields change', async () => {
    const bridge = installFakeBridge();
    bridge.answer('doctors_list', (args) => ({
      ok: args.includeInactive
        ? [
            { id: 'd-1', nameAr: null, nameEn: 'Dr One' },
            { id: 'd-old', nameAr: null, nameEn: 'Dr Old' },
          ]
        : [{ id: 'd-1', nameAr: null, nameEn: 'Dr One' }],
    }));
    bridge.answer('plan_update', { ok: null });
    const onClose = vi.fn();
    const plan = {
      id: 'plan-1',
      patientId: 'pat-1',
      title: 'Upper',
      status: 'accepted' as const,
      doctorId: 'd-old',
      acceptedAt: 1,
      notes: null,
      createdAt: 1,
      totals: { plannedPt: 0, donePt: 0, remainingPt: 0, items: 0, doneItems: 0 },
    };
    renderScreen(<EditPlanDialog plan={plan} onClose={onClose} />, { language: 'en' });
    const doctor = (await screen.findByRole('combobox', { name: 'Doctor' })) as HTMLSelectElement;
    expect(doctor.value).toBe('d-old');
    fireEvent.change(screen.getByRole('textbox', { name: 'Notes' }), { target: { value: ' Soft food ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'plan_update')?.args).toEqual({
      id: 'plan-1',
      input: { title: 'Upper', doctorId: 'd-old', notes: 'Soft food' },
    });
  });
});
