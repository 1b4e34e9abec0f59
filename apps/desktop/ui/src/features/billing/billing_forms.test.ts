import { describe, expect, it } from 'vitest';
import { checkReason, dialogPreset, discountRequest, lineRequest, planChoices, type LineForm } from './billing_forms';
import type { UnbilledItem } from './billing_types';
import { groupByVisit } from './UnbilledWorkSection';
import { boundIsValid, showsOpeningRow } from './StatementSection';
import { correctionWaiting } from '../../pages/InvoiceScreen';

describe('the invoice discount form', () => {
  it.each([
    ['percent', '12.5', { kind: 'percent', value: 1250 }],
    ['percent', '١٢٫٥', { kind: 'percent', value: 1250 }],
    ['percent', '100', { kind: 'percent', value: 10000 }],
    ['amount', '850.50', { kind: 'amount', value: 85050 }],
    ['', 'anything', null],
  ] as const)('%s %s sends %j', (kind, value, discount) => {
    expect(discountRequest({ discount: { kind, value }, reason: '  loyal  ' })).toEqual({
      discount,
      reason: discount ? 'loyal' : null,
    });
  });

  it.each([
    ['percent', '100.01'],
    ['percent', '12.345'],
    ['percent', '0'],
    ['percent', ''],
    ['amount', '0'],
    ['amount', ''],
    ['amount', '-5'],
  ] as const)('%s %j is refused before sending', (kind, value) => {
    expect(discountRequest({ discount: { kind, value }, reason: '' })).toEqual({
      errors: { discountValue: 'errors.invalid_discount' },
    });
  });

  it('keeps reasons to 200 characters and sends a blank one as null', () => {
    expect(discountRequest({ discount: { kind: 'amount', value: '5' }, reason: 'x'.repeat(201) })).toEqual({
      errors: { discountReason: 'errors.too_long|200' },
    });
    expect(discountRequest({ discount: { kind: 'amount', value: '5' }, reason: '   ' })).toEqual({
      discount: { kind: 'amount', value: 500 },
      reason: null,
    });
  });
});

describe('the line form', () => {
  const base: LineForm = {
    descriptionAr: '',
    descriptionEn: ' Scaling ',
    qty: '2',
    price: '850.50',
    discount: { kind: '', value: '' },
    discountReason: '',
    vatExempt: true,
  };

  it('builds the line input', () => {
    expect(lineRequest(base)).toEqual({
      input: {
        descriptionAr: null,
        descriptionEn: 'Scaling',
        qty: 2,
        unitPricePt: 85050,
        discount: null,
        discountReason: null,
        vatExempt: true,
      },
    });
    expect(
      lineRequest({ ...base, price: '0', discount: { kind: 'percent', value: '10' }, discountReason: ' x ' }),
    ).toEqual({
      input: {
        descriptionAr: null,
        descriptionEn: 'Scaling',
        qty: 2,
        unitPricePt: 0,
        discount: { kind: 'percent', value: 1000 },
        discountReason: 'x',
        vatExempt: true,
      },
    });
  });

  it.each([
    ['٢', 2],
    ['۲', 2],
    [' ١٢ ', 12],
    ['۹۹۹', 999],
  ])('reads the quantity %j, typed on an Arabic or Persian layout, as %i', (qty, value) => {
    expect(lineRequest({ ...base, qty })).toMatchObject({ input: { qty: value } });
  });

  it.each([
    ['no description', { descriptionEn: '  ' }, { descriptionAr: 'errors.description_required' }],
    ['a long description', { descriptionAr: 'ب'.repeat(201) }, { descriptionAr: 'errors.too_long|200' }],
    ['quantity 0', { qty: '0' }, { qty: 'errors.invalid_quantity' }],
    ['quantity 1000', { qty: '1000' }, { qty: 'errors.invalid_quantity' }],
    ['quantity ٠ in Eastern Arabic digits', { qty: '٠' }, { qty: 'errors.invalid_quantity' }],
    ['quantity ١٠٠٠ in Eastern Arabic digits', { qty: '١٠٠٠' }, { qty: 'errors.invalid_quantity' }],
    ['a fractional quantity', { qty: '1.5' }, { qty: 'errors.invalid_quantity' }],
    ['an empty price', { price: '' }, { price: 'errors.invalid_price' }],
    ['a bad discount', { discount: { kind: 'amount', value: '0' } }, { discountValue: 'errors.invalid_discount' }],
  ] as const)('%s is refused', (_name, patch, errors) => {
    expect(lineRequest({ ...base, ...(patch as Partial<LineForm>) })).toEqual({ errors });
  });

  it('takes 200 astral characters, which are 400 UTF-16 units', () => {
    const astral = '𝒜'.repeat(200);
    expect(lineRequest({ ...base, descriptionEn: astral })).toMatchObject({ input: { descriptionEn: astral } });
  });
});

describe('the reason', () => {
  it.each([
    ['   ', { error: 'errors.reason_required' }],
    [` ${'😀'.repeat(300)} `, { reason: '😀'.repeat(300) }],
    ['😀'.repeat(301), { error: 'errors.too_long|300' }],
    ['a'.repeat(301), { error: 'errors.too_long|300' }],
  ])('%#', (typed, answer) => {
    expect(checkReason(typed)).toEqual(answer);
  });
});

const item = (performedId: string, visitId: string, planId: string | null = null): UnbilledItem => ({
  performedId,
  visitId,
  visitDate: '2025-03-01',
  planId,
  planTitle: null,
  nameAr: null,
  nameEn: performedId,
  tooth: null,
  surfaces: null,
  arch: null,
  qty: 1,
  unitPricePt: 100,
  lineTotalPt: 100,
  late: false,
});

describe('the new-invoice presets', () => {
  const plans = [
    { id: 'p-cancelled', title: null, status: 'cancelled' },
    { id: 'p-1', title: 'One', status: 'accepted' },
    { id: 'p-2', title: 'Two', status: 'draft' },
  ];
  const choices = planChoices(plans);

  it.each([
    [
      'one visit',
      [item('a', 'v1'), item('b', 'v1')],
      { appliesTo: 'visit', fixedVisitId: 'v1', visitDisabled: false, planId: 'p-1' },
    ],
    [
      'two visits',
      [item('a', 'v1'), item('b', 'v2')],
      { appliesTo: 'plan', fixedVisitId: null, visitDisabled: true, planId: 'p-1' },
    ],
    ['no work', [], { appliesTo: 'plan', fixedVisitId: null, visitDisabled: false, planId: 'p-1' }],
    [
      'work of a plan, in selection order',
      [item('a', 'v1', 'p-cancelled'), item('b', 'v2', 'p-2'), item('c', 'v2', 'p-1')],
      { appliesTo: 'plan', fixedVisitId: null, visitDisabled: true, planId: 'p-2' },
    ],
  ] as const)('%s', (_name, selected, preset) => {
    expect(dialogPreset([...selected], choices)).toEqual(preset);
  });

  it('offers no plan when every plan is cancelled, but keeps the current one', () => {
    expect(dialogPreset([], planChoices([plans[0]])).planId).toBeNull();
    expect(planChoices(plans, 'p-cancelled').map((plan) => plan.id)).toEqual(['p-cancelled', 'p-1', 'p-2']);
  });
});

describe('the billing tab and the statement', () => {
  it('groups unbilled work by visit in first-appearance order', () => {
    const groups = groupByVisit([item('a', 'v2'), item('b', 'v1'), item('c', 'v2')]);
    expect(groups.map((group) => [group.visitId, group.items.map((entry) => entry.performedId)])).toEqual([
      ['v2', ['a', 'c']],
      ['v1', ['b']],
    ]);
  });

  it.each([
    ['', true],
    ['2024-03-01', true],
    ['2024-02-30', false],
    ['01/03', false],
  ])('a bound of %j is valid: %s', (text, valid) => {
    expect(boundIsValid(text)).toBe(valid);
  });

  it('shows the opening row once From is set or something is brought forward', () => {
    expect(showsOpeningRow('', 0)).toBe(false);
    expect(showsOpeningRow('2024-03-01', 0)).toBe(true);
    expect(showsOpeningRow('', 500)).toBe(true);
  });

  it('waits for a correction only on a replacement draft paid beyond its charge', () => {
    const paidBeyond = { chargedPt: 0, paidPt: 50000, remainingPt: 0 };
    expect(correctionWaiting({ status: 'draft', reissueOf: 'old' }, paidBeyond)).toBe(50000);
    expect(correctionWaiting({ status: 'draft', reissueOf: null }, paidBeyond)).toBe(0);
    expect(correctionWaiting({ status: 'issued', reissueOf: 'old' }, paidBeyond)).toBe(0);
    expect(
      correctionWaiting({ status: 'draft', reissueOf: 'old' }, { chargedPt: 5000, paidPt: 5000, remainingPt: 0 }),
    ).toBe(0);
  });
});
