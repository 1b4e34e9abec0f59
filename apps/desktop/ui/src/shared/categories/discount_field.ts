// The state of a discount input and its conversion to and from the discount
// the commands take ({kind, value}: basis points or piastres).
import { moneyToInput } from '../format/money';
import { basisPointsToInput, readDiscount, type DiscountKind } from '../format/percent';

export interface DiscountFieldState {
  kind: DiscountKind;
  value: string;
}

export interface DiscountDto {
  kind: 'percent' | 'amount';
  value: number;
}

export const NO_DISCOUNT: DiscountFieldState = { kind: '', value: '' };

export const INVALID = 'invalid' as const;

export function discountFromField(state: DiscountFieldState): DiscountDto | null | typeof INVALID {
  const read = readDiscount(state.kind, state.value);
  if (read === null || read === 'invalid') return read;
  return read.kind === 'percent' ? { kind: 'percent', value: read.basisPoints } : { kind: 'amount', value: read.piastres };
}

export function discountToField(discount: DiscountDto | null): DiscountFieldState {
  if (discount === null) return NO_DISCOUNT;
  if (discount.kind === 'percent') return { kind: 'percent', value: basisPointsToInput(discount.value) };
  return { kind: 'amount', value: moneyToInput(discount.value) };
}
