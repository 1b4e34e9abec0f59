import { describe, expect, it } from 'vitest';
import { discountFromField, discountToField, type DiscountDto, type DiscountFieldState } from './discount_field';

describe('discountFromField', () => {
  it.each<[DiscountFieldState, DiscountDto | null | 'invalid']>([
    [{ kind: '', value: '' }, null],
    [{ kind: '', value: '12' }, null],
    [{ kind: 'percent', value: '100' }, { kind: 'percent', value: 10_000 }],
    [{ kind: 'percent', value: ' ١٢٫٥ ' }, { kind: 'percent', value: 1250 }],
    [{ kind: 'percent', value: '.5' }, { kind: 'percent', value: 50 }],
    [{ kind: 'percent', value: '100.01' }, 'invalid'],
    [{ kind: 'percent', value: '12.345' }, 'invalid'],
    [{ kind: 'percent', value: '0' }, 'invalid'],
    [{ kind: 'percent', value: 'abc' }, 'invalid'],
    [{ kind: 'percent', value: '' }, 'invalid'],
    [{ kind: 'amount', value: '1,250.50' }, { kind: 'amount', value: 125_050 }],
    [{ kind: 'amount', value: '١٬٢٥٠٫٥' }, { kind: 'amount', value: 125_050 }],
    [{ kind: 'amount', value: '0.00' }, 'invalid'],
    [{ kind: 'amount', value: '-5' }, 'invalid'],
  ])('%j gives %j', (state, discount) => {
    expect(discountFromField(state)).toEqual(discount);
  });
});

describe('discountToField', () => {
  it.each<[DiscountDto | null, DiscountFieldState]>([
    [null, { kind: '', value: '' }],
    [{ kind: 'percent', value: 1250 }, { kind: 'percent', value: '12.5' }],
    [{ kind: 'percent', value: 1205 }, { kind: 'percent', value: '12.05' }],
    [{ kind: 'percent', value: 10_000 }, { kind: 'percent', value: '100' }],
    [{ kind: 'amount', value: 1050 }, { kind: 'amount', value: '10.50' }],
    [{ kind: 'amount', value: 1000 }, { kind: 'amount', value: '10' }],
  ])('%j gives %j', (discount, state) => {
    expect(discountToField(discount)).toEqual(state);
  });
});
