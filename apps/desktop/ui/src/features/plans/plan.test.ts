import { describe, expect, it } from 'vitest';
import { isIsoDay, itemsByPhase, moneyText, movedPhaseIds, planFlags, planToothMarks, statusActions } from './plan';
import type { PlanItem, PlanPhase, PlanStatus, PlanTotals, PlanView } from '../../shared/plans/types';

const zero: PlanTotals = { plannedPt: 0, donePt: 0, remainingPt: 0, items: 0, doneItems: 0 };

function item(id: string, change: Partial<PlanItem> = {}): PlanItem {
  return {
    id,
    planId: 'plan-0001-abcdef',
    phaseId: null,
    procedureId: 'p',
    nameAr: `ع ${id}`,
    nameEn: `E ${id}`,
    scope: 'tooth',
    tooth: null,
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

function phase(id: string, plannedPt = 0): PlanPhase {
  return { id, name: `Phase ${id}`, sort: 1, totals: { ...zero, plannedPt } };
}

function view(change: Partial<PlanView> = {}, status: PlanStatus = 'accepted', totals: Partial<PlanTotals> = {}): PlanView {
  return {
    plan: {
      id: 'plan-0001-abcdef',
      patientId: 'pat-1',
      title: null,
      status,
      doctorId: 'd-1',
      acceptedAt: 5,
      notes: 'Soft food',
      createdAt: 1,
      totals: { ...zero, ...totals },
    },
    phases: [],
    items: [],
    unphased: { ...zero, plannedPt: 777 },
    byTarget: [],
    ...change,
  };
}

describe('the plan editor', () => {
  it('offers exactly the status moves the transition table allows', () => {
    const cases: [PlanStatus, Partial<PlanTotals>, string[]][] = [
      ['draft', { items: 2, doneItems: 2 }, ['accept', 'cancelPlan']],
      ['accepted', { items: 2, doneItems: 1 }, ['cancelPlan']],
      ['accepted', { items: 2, doneItems: 2 }, ['complete', 'cancelPlan']],
      ['accepted', { items: 0, doneItems: 0 }, ['unaccept', 'cancelPlan']],
      ['completed', { items: 1, doneItems: 1 }, ['reopen']],
      ['cancelled', {}, ['reopen']],
    ];
    for (const [status, totals, actions] of cases) {
      expect(statusActions(view({}, status, totals)).map((a) => a.action), `${status} ${JSON.stringify(totals)}`).toEqual(actions);
    }
    expect(statusActions(view({}, 'cancelled')).at(0)?.status).toBe('draft');
    expect(statusActions(view({}, 'completed')).at(0)?.status).toBe('accepted');
  });

  it('works out the flags from the plan and the patient', () => {
    expect(planFlags('completed', false)).toEqual({ locked: false, editable: false, canAddItems: true, canReconsider: true });
    expect(planFlags('cancelled', false)).toEqual({ locked: false, editable: false, canAddItems: false, canReconsider: false });
    expect(planFlags('accepted', true)).toEqual({ locked: true, editable: false, canAddItems: false, canReconsider: false });
  });

  it('marks teeth from the plan’s own items, declined ones left out', () => {
    const marks = planToothMarks([item('a', { tooth: 16 }), item('b', { tooth: 16, status: 'done' }), item('c', { tooth: 16, status: 'declined' }), item('d', { arch: 'upper' })]);
    expect([...marks]).toEqual([[16, { total: 2, done: 1 }]]);
  });

  it('lists phases in order, then items whose phase is gone; and swaps neighbours to move one', () => {
    const phases = [phase('x'), phase('y'), phase('z')];
    const groups = itemsByPhase({ phases, items: [item('a', { phaseId: 'gone' }), item('b', { phaseId: 'y' })] });
    expect(groups.map((g) => [g.phase?.id ?? null, g.items.map((i) => i.id)])).toEqual([
      ['x', []],
      ['y', ['b']],
      ['z', []],
      [null, ['a']],
    ]);
    expect(itemsByPhase({ phases, items: [] }).length).toBe(3);
    expect(movedPhaseIds(phases, 0, -1)).toBeNull();
    expect(movedPhaseIds(phases, 1, 1)).toEqual(['x', 'z', 'y']);
  });

  it('shows an amount beyond the safe integer range as a dash', () => {
    const format = (pt: number) => `EGP ${pt / 100}`;
    expect(moneyText(85_050, format)).toBe('EGP 850.5');
    expect(moneyText(JSON.parse('9223372036854775807') as number, format)).toBe('—');
    expect(moneyText(-(2 ** 53), format)).toBe('—');
  });

  it('takes only real calendar days written YYYY-MM-DD as a decline date', () => {
    for (const [text, ok] of [
      ['2024-02-29', true],
      ['2023-02-29', false],
      ['2024-02-30', false],
      ['2024-2-03', false],
      ['03/02/2024', false],
      ['', false],
    ] as const) {
      expect(isIsoDay(text), text).toBe(ok);
    }
  });
});
