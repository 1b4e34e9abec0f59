import { describe, expect, it } from 'vitest';
import { buildPlanDocument, planFileName, printedPhone, type PrintPatient } from './plan_document';
import { isIsoDay, itemsByPhase, moneyText, movedPhaseIds, planFlags, planToothMarks, statusActions } from './plan';
import type { ChartMeta, PlanItem, PlanPhase, PlanStatus, PlanTotals, PlanView } from './types';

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

const patient: PrintPatient = {
  nameAr: 'منى',
  nameEn: 'Mona',
  fileNumber: 12,
  phones: [
    { e164: '+201111111111', national: '0111 111 1111', isPrimary: false },
    { e164: '+201001234567', national: '0100 123 4567', isPrimary: true },
  ],
};
const meta: ChartMeta = {
  numbering: 'fdi',
  teeth: [
    { fdi: 11, text: '11', label: '11', anterior: true, primary: false, upper: true },
    { fdi: 36, text: '36', label: '36', anterior: false, primary: false, upper: false },
  ],
};
const doctors = [{ id: 'd-1', nameAr: 'د. هالة', nameEn: 'Dr Hala' }];

describe('the printed plan', () => {
  it('names an untitled plan after the last six characters of its id', () => {
    expect(planFileName({ id: 'plan-0001-abcdef', title: null })).toBe('treatment-plan-abcdef');
    expect(planFileName({ id: 'plan-0001-abcdef', title: 'Upper right' })).toBe('treatment-plan-Upper right');
  });

  it('writes the primary phone, else the first, with a leading 0 for an Egyptian number', () => {
    expect(printedPhone(patient.phones)).toBe('01001234567');
    expect(printedPhone([{ e164: '+201111111111', national: 'x' }, { e164: '+447700900123', national: 'y' }])).toBe('01111111111');
    expect(printedPhone([{ e164: '+447700900123', national: '07700 900123' }])).toBe('+447700900123');
    expect(printedPhone([])).toBeNull();
  });

  it('groups items by phase, the items of no phase or a deleted phase last in one unnamed group', () => {
    const cases: { what: string; plan: PlanView; groups: [string | null, string[]][] }[] = [
      { what: 'no phases', plan: view({ items: [item('a'), item('b')] }), groups: [[null, ['E a', 'E b']]] },
      { what: 'no phases, no items', plan: view(), groups: [[null, []]] },
      {
        what: 'a deleted phase and an empty one',
        plan: view({ phases: [phase('x', 500), phase('empty')], items: [item('a', { phaseId: 'x' }), item('b', { phaseId: 'gone' })] }),
        groups: [
          ['Phase x', ['E a']],
          [null, ['E b']],
        ],
      },
      { what: 'every item in a phase', plan: view({ phases: [phase('x')], items: [item('a', { phaseId: 'x' })] }), groups: [['Phase x', ['E a']]] },
      { what: 'one empty phase alone', plan: view({ phases: [phase('x')] }), groups: [['Phase x', []]] },
    ];
    for (const c of cases) {
      const doc = buildPlanDocument(c.plan, patient, doctors, meta, 'en');
      expect(doc.groups.map((g) => [g.name, g.items.map((i) => i.description)]), c.what).toEqual(c.groups);
    }
    const doc = buildPlanDocument(view({ phases: [phase('x', 500)], items: [item('a', { phaseId: 'x' }), item('b')] }), patient, doctors, meta, 'en');
    expect(doc.groups.map((g) => g.plannedPt)).toEqual([500, 777]);
  });

  it('describes each item in the print language with its tooth, surfaces and arch', () => {
    const items = [
      item('a', { tooth: 11, surfaces: 'OB', description: 'shade A2', status: 'in_progress' }),
      item('b', { arch: 'upper', status: 'declined' }),
      item('c', { tooth: 36, surfaces: 'OD', status: 'done' }),
    ];
    const en = buildPlanDocument(view({ items }), patient, doctors, meta, 'en');
    expect(en.groups[0].items.map((i) => [i.description, i.detail, i.status])).toEqual([
      ['E a — shade A2', 'Tooth 11 · IF', 'planned'],
      ['E b', 'Upper arch', 'declined'],
      ['E c', 'Tooth 36 · OD', 'done'],
    ]);
    expect(en.doctorName).toBe('Dr Hala');
    expect(en.patient).toEqual({ name: 'Mona', fileNumber: 12, phone: '01001234567' });
    const ar = buildPlanDocument(view({ items }), patient, doctors, null, 'ar');
    expect(ar.groups[0].items[0].detail).toBe('سن 11 · IF');
    expect(ar.groups[0].items[1].detail).toBe('الفك العلوي');
    expect(ar.doctorName).toBe('د. هالة');
    expect(buildPlanDocument(view({ plan: { ...view().plan, doctorId: 'gone' } }), patient, doctors, meta, 'en').doctorName).toBeNull();
  });
});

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
