// Percentages as whole basis points (1/100 of a percent), and discounts.
import { parseMoney } from './money';
import { toWesternDigits } from '../../lib/format/digits';

export const MAX_BASIS_POINTS = 10_000;

// Reads "14", "12.5", ".5" or "5."; returns basis points 0 to 10,000 or null.
// No grouping separator and no percent sign are accepted.
export function parsePercent(text: string): number | null {
  const cleaned = toWesternDigits(text.trim().replace(/\u066b/g, '.'));
  if (cleaned === '' || cleaned === '.') return null;
  const match = /^(\d*)(?:\.(\d{0,2}))?$/.exec(cleaned);
  if (!match) return null;
  const basisPoints = Number(match[1] || '0') * 100 + Number((match[2] ?? '').padEnd(2, '0'));
  return basisPoints > MAX_BASIS_POINTS ? null : basisPoints;
}

// The text a percent field is prefilled with: 1400 → "14", 1250 → "12.5".
export function basisPointsToInput(basisPoints: number): string {
  const whole = Math.trunc(basisPoints / 100);
  const fraction = basisPoints % 100;
  if (fraction === 0) return String(whole);
  return `${whole}.${String(fraction).padStart(2, '0').replace(/0$/, '')}`;
}

export type DiscountKind = '' | 'percent' | 'amount';

export type Discount = { kind: 'percent'; basisPoints: number } | { kind: 'amount'; piastres: number };

// A discount from its two fields: null for none, a discount, or 'invalid'
// (the form error errors.invalid_discount) when the value does not read or is not above 0.
export function readDiscount(kind: DiscountKind | string, value: string): Discount | null | 'invalid' {
  if (kind === '') return null;
  if (kind === 'percent') {
    const basisPoints = parsePercent(value);
    return basisPoints !== null && basisPoints > 0 ? { kind, basisPoints } : 'invalid';
  }
  if (kind === 'amount') {
    const piastres = parseMoney(value);
    return piastres !== null && piastres > 0 ? { kind, piastres } : 'invalid';
  }
  return 'invalid';
}
