// The checks and conversions of the billing forms, kept apart from the
// components: a reason, the discount form, the line form and the presets of
// the new-invoice dialog.
import { toWesternDigits } from '../../lib/format/digits';
import { parseMoney } from '../../shared/format/money';
import {
  discountFromField,
  INVALID,
  type DiscountDto,
  type DiscountFieldState,
} from '../../shared/categories/discount_field';
import { tooLong } from '../../shared/forms/schemas/fragments';
import type { AppliesTo, PlanChoice, UnbilledItem } from './billing_types';

export const REASON_LIMIT = 300;
export const TEXT_LIMIT = 200;

// Lengths in Unicode scalar values, as the commands count them.
export function scalarLength(text: string): number {
  return [...text].length;
}

// The reason as it is sent, or the key of its form error.
export function checkReason(typed: string): { reason: string } | { error: string } {
  const reason = typed.trim();
  if (reason === '') return { error: 'errors.reason_required' };
  if (scalarLength(reason) > REASON_LIMIT) return { error: tooLong(REASON_LIMIT) };
  return { reason };
}

export interface DiscountForm {
  discount: DiscountFieldState;
  reason: string;
}

export type FormErrors = Partial<Record<string, string>>;

// The invoice discount as set_discount takes it, or the field errors.
export function discountRequest(
  form: DiscountForm,
): { discount: DiscountDto | null; reason: string | null } | { errors: FormErrors } {
  const errors: FormErrors = {};
  const discount = discountFromField(form.discount);
  if (discount === INVALID) errors.discountValue = 'errors.invalid_discount';
  const reason = form.reason.trim();
  if (scalarLength(reason) > TEXT_LIMIT) errors.discountReason = tooLong(TEXT_LIMIT);
  if (Object.keys(errors).length > 0 || discount === INVALID) return { errors };
  return { discount, reason: reason === '' || discount === null ? null : reason };
}

export interface LineForm {
  descriptionAr: string;
  descriptionEn: string;
  qty: string;
  price: string;
  discount: DiscountFieldState;
  discountReason: string;
  vatExempt: boolean;
}

export interface LineInput {
  descriptionAr: string | null;
  descriptionEn: string | null;
  qty: number;
  unitPricePt: number;
  discount: DiscountDto | null;
  discountReason: string | null;
  vatExempt: boolean;
}

const WHOLE = /^\d+$/;

export function lineRequest(form: LineForm): { input: LineInput } | { errors: FormErrors } {
  const errors: FormErrors = {};
  const ar = form.descriptionAr.trim();
  const en = form.descriptionEn.trim();
  if (scalarLength(ar) > TEXT_LIMIT) errors.descriptionAr = tooLong(TEXT_LIMIT);
  if (scalarLength(en) > TEXT_LIMIT) errors.descriptionEn = tooLong(TEXT_LIMIT);
  if (ar === '' && en === '') errors.descriptionAr = 'errors.description_required';
  // Digits typed on an Arabic or Persian layout count as the digits they are.
  const qtyText = toWesternDigits(form.qty.trim());
  const qty = WHOLE.test(qtyText) ? Number(qtyText) : NaN;
  if (!(qty >= 1 && qty <= 999)) errors.qty = 'errors.invalid_quantity';
  const price = parseMoney(form.price);
  if (price === null) errors.price = 'errors.invalid_price';
  const discount = discountFromField(form.discount);
  if (discount === INVALID) errors.discountValue = 'errors.invalid_discount';
  const reason = form.discountReason.trim();
  if (scalarLength(reason) > TEXT_LIMIT) errors.discountReason = tooLong(TEXT_LIMIT);
  if (Object.keys(errors).length > 0 || price === null || discount === INVALID) return { errors };
  return {
    input: {
      descriptionAr: ar === '' ? null : ar,
      descriptionEn: en === '' ? null : en,
      qty,
      unitPricePt: price,
      discount,
      discountReason: reason === '' || discount === null ? null : reason,
      vatExempt: form.vatExempt,
    },
  };
}

export interface DialogPreset {
  appliesTo: AppliesTo;
  // The only visit of a single-visit selection, fixed in the selector.
  fixedVisitId: string | null;
  // The visit choice is refused: the work is from several visits.
  visitDisabled: boolean;
  planId: string | null;
}

// Plans that may take an invoice: every plan that is not cancelled, and the
// current one even when it is.
export function planChoices<P extends PlanChoice>(plans: readonly P[], currentPlanId: string | null = null): P[] {
  return plans.filter((plan) => plan.status !== 'cancelled' || plan.id === currentPlanId);
}

export function dialogPreset(selected: readonly UnbilledItem[], choices: readonly PlanChoice[]): DialogPreset {
  const visits = [...new Set(selected.map((item) => item.visitId))];
  const single = visits.length === 1;
  // The first plan of the selection, in selection order, that is a choice.
  const fromSelection = selected
    .map((item) => choices.find((plan) => item.planId && plan.id === item.planId))
    .find((plan) => plan !== undefined);
  return {
    appliesTo: single ? 'visit' : 'plan',
    fixedVisitId: single ? visits[0] : null,
    visitDisabled: selected.length > 0 && !single,
    planId: (fromSelection ?? choices[0])?.id ?? null,
  };
}
