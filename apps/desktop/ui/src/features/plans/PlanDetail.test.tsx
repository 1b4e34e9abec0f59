import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { chartMeta } from '../../test/chart_fixtures';
import { PlanDetail } from './PlanDetail';
import { PlansTab } from './PlansTab';
import type { PlanItem, PlanStatus, PlanTotals, PlanView } from '../../shared/plans/types';

const zero: PlanTotals = { plannedPt: 0, donePt: 0, remainingPt: 0, items: 0, doneItems: 0 };

function item(id: string, change: Partial<PlanItem> = {}): PlanItem {
  return {
    id,
    planId: 'plan-1',
    phaseId: null,
    procedureId: 'p',
    nameAr: null,
    nameEn: `Work ${id}`,
    scope: 'tooth',
    tooth: 16,
    surfaces: null,
    arch: null,
    description: null,
    qty: 1,
    unitPricePt: 10_000,
    lineTotalPt: 10_000,
    status: 'planned',
    sort: 1,
    declinedOn: null,
    declinedReason: null,
    ...change,
  };
}

function view(status: PlanStatus, items: PlanItem[], totals: Partial<PlanTotals> = {}): PlanView {
  return {
    plan: { id: 'plan-1', patientId: 'pat-1', title: 'Upper', status, doctorId: null, acceptedAt: null, notes: null, createdAt: 1, totals: { ...zero, ...totals } },
    phases: [{ id: 'ph-1', name: 'First', sort: 1, totals: zero }],
    items,
    unphased: zero,
    byTarget: [],
  };
}

const BUTTONS = ['Accept plan', 'Mark plan completed', 'Back to draft', 'Cancel plan', 'Reopen plan', 'Delete plan'];

describe('plan editor', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('chart_meta', { ok: { numbering: 'fdi', teeth: [] } });
    bridge.answer('plan_set_status', { ok: null });
  });
  const show = (plan: PlanView, locked = false) => {
    bridge.answer('plan_get', { ok: plan });
    return renderScreen(<PlanDetail planId="plan-1" patient={{ id: 'pat-1', dateOfBirth: null }} locked={locked} onBack={() => undefined} />, { language: 'en' });
  };
  const shown = () => BUTTONS.filter((name) => screen.queryByRole('button', { name }) !== null);

  it('shows the buttons the plan’s status allows', async () => {
    const cases: [string, PlanView, string[]][] = [
      ['a draft with every item done', view('draft', [item('a', { status: 'done' })], { items: 1, doneItems: 1 }), ['Accept plan', 'Cancel plan']],
      ['a draft with nothing done', view('draft', [item('a')], { items: 1 }), ['Accept plan', 'Cancel plan', 'Delete plan']],
      ['an accepted plan with a done item', view('accepted', [item('a', { status: 'done' }), item('b')], { items: 2, doneItems: 1 }), ['Cancel plan']],
      ['an accepted plan all done', view('accepted', [item('a', { status: 'done' })], { items: 1, doneItems: 1 }), ['Mark plan completed', 'Cancel plan']],
      ['a completed plan', view('completed', [item('a', { status: 'done' })], { items: 1, doneItems: 1 }), ['Reopen plan']],
      ['a cancelled plan', view('cancelled', [item('a', { status: 'declined' })]), ['Reopen plan', 'Delete plan']],
    ];
    for (const [what, plan, buttons] of cases) {
      const { unmount } = show(plan);
      await screen.findByRole('heading', { name: 'Upper' });
      expect(shown().sort(), what).toEqual([...buttons].sort());
      expect(screen.queryByText('Accept the plan before work on it is recorded.') !== null, what).toBe(plan.plan.status === 'draft');
      expect(screen.queryByRole('button', { name: 'Add phase' }) !== null, what).toBe(plan.plan.status === 'draft' || plan.plan.status === 'accepted');
      expect(screen.queryByRole('button', { name: 'Add arch or whole-mouth item' }) !== null, what).toBe(plan.plan.status !== 'cancelled');
      expect(screen.queryByRole('button', { name: 'Reconsider' }), what).toBeNull();
      unmount();
    }
  });

  it('sends a status move and reloads the plan', async () => {
    show(view('draft', []));
    fireEvent.click(await screen.findByRole('button', { name: 'Accept plan' }));
    await waitFor(() => expect(bridge.count('plan_get')).toBe(2));
    expect(bridge.calls.find((c) => c.command === 'plan_set_status')?.args).toEqual({ id: 'plan-1', status: 'accepted' });
  });

  it('hands the focus on after a status move, adding work to a tooth and making a plan', async () => {
    const procedures = [{ id: 'crown', nameAr: null, nameEn: 'Crown', code: null, defaultDurationMin: 30, defaultPricePt: 100_000, categoryId: null, scope: 'tooth', chartEffect: null, active: true, vatExempt: false }];
    bridge.answer('chart_meta', { ok: chartMeta() });
    bridge.answer('chart_get', { ok: [] });
    bridge.answer('procedures_list', { ok: procedures });
    bridge.answer('procedure_categories_list', { ok: [] });
    bridge.answer('doctors_list', { ok: [] });
    bridge.answer('doctor_for_me', { ok: null });
    let plan = view('draft', []);
    bridge.answer('plan_get', () => ({ ok: plan }));
    bridge.answer('plans_list', { ok: [] });
    bridge.answer('plan_create', { ok: 'plan-1' });
    bridge.answer('plan_set_status', (args) => {
      plan = view(args.status as PlanStatus, plan.items);
      return { ok: null };
    });
    bridge.answer('plan_item_add', () => {
      plan = view(plan.plan.status, [item('added', { nameEn: 'Crown' })], { items: 1 });
      return { ok: 'added' };
    });
    const active = () => document.activeElement as HTMLElement;
    renderScreen(<PlansTab patient={{ id: 'pat-1', dateOfBirth: null }} locked={false} />, { language: 'en' });

    // The new plan's title, in place of the list and its dialog.
    fireEvent.click(await screen.findByRole('button', { name: 'New treatment plan' }));
    fireEvent.change(await screen.findByRole('textbox', { name: 'Plan title' }), { target: { value: 'Upper' } });
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(active()).toBe(screen.getByRole('heading', { name: 'Upper' })));

    // "Accept plan" gives way to "Back to draft".
    fireEvent.click(screen.getByRole('button', { name: 'Accept plan' }));
    await waitFor(() => expect(active()).toBe(screen.getByRole('button', { name: 'Back to draft' })));

    // Adding to a tooth: the form's first field, then the added row.
    fireEvent.click(document.querySelector<HTMLElement>('[data-tooth="16"]')!);
    fireEvent.click(await screen.findByRole('button', { name: 'Add to plan' }));
    const procedure = await screen.findByRole('combobox', { name: 'Procedure' });
    expect(active()).toBe(procedure);
    await within(procedure).findByRole('option', { name: /Crown/ });
    fireEvent.change(procedure, { target: { value: 'crown' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to plan' }));
    await waitFor(() => expect(active().dataset.toothItem).toBe('added'));
    expect(active().textContent).toContain('Crown');
  });

  it('names each row control with its item and keeps the figures apart from an Arabic description', async () => {
    show(view('draft', [item('a', { nameEn: 'Crown', description: 'خطة إعادة تأهيل الفك السفلي', qty: 1, unitPricePt: 320_000, lineTotalPt: 320_000 })], { items: 1 }));
    const row = (await screen.findByRole('button', { name: 'Edit — Crown' })).closest('li')!;
    for (const name of ['Patient declined — Crown', 'Edit — Crown', 'Delete — Crown']) expect(within(row).getByRole('button', { name })).toBeTruthy();
    expect(within(row).getByRole('combobox', { name: 'Status — Crown' })).toBeTruthy();
    const figures = within(row).getByText('1 × 3,200.00');
    expect([figures.tagName, figures.getAttribute('dir')]).toEqual(['BDI', 'ltr']);
    expect(within(row).getByText('خطة إعادة تأهيل الفك السفلي').tagName).toBe('BDI');
  });

  it('hides every change for a locked patient but still shows the plan', async () => {
    show(view('accepted', [item('a'), item('b', { status: 'declined', declinedOn: '2026-01-05', declinedReason: 'cost' })], { items: 1 }), true);
    await screen.findByRole('heading', { name: 'Upper' });
    expect(shown()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Print plan' })).toBeTruthy();
    for (const name of ['Edit', 'Delete', 'Patient declined', 'Reconsider', 'Add phase', 'Move up', 'Add arch or whole-mouth item']) {
      expect(screen.queryByRole('button', { name: new RegExp(`^${name}( —|$)`) }), name).toBeNull();
    }
    expect(screen.queryByRole('combobox', { name: /^Status/ })).toBeNull();
    const declined = screen.getByText('Work b').closest('li')!;
    expect(within(declined).getByText(/^Patient declined on .*2026 · cost$/)).toBeTruthy();
    expect(screen.getByText('1 item declined by the patient — not included in the totals')).toBeTruthy();
  });

  it('lists an item whose phase is gone under “No phase” and a phase without items with its note', async () => {
    show(view('accepted', [item('a', { phaseId: 'removed' })], { items: 1 }));
    const first = await screen.findByRole('region', { name: 'First' });
    expect(within(first).getByText('No items yet.')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'No phase' })).getByText('Work a')).toBeTruthy();
    expect(within(first).getByRole('button', { name: 'Move up' }).hasAttribute('disabled')).toBe(true);
  });
});
