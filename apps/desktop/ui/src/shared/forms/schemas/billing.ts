// Invoice lines and discounts, reasons, payments and instalment plans.
import { z } from 'zod';
import { isCalendarDay } from '../../format/calendar';
import { parseMoney } from '../../format/money';
import {
  ALWAYS,
  amount,
  checkDiscount,
  discountFields,
  eitherLanguage,
  fail,
  flag,
  maxText,
  NO_KEY,
  optionalId,
  price,
  text,
  tooLong,
  trimmed,
  wholeNumber,
} from './fragments';

export const invoiceLineSchema = z
  .object({
    descriptionAr: maxText(200),
    descriptionEn: maxText(200),
    qty: wholeNumber(1, 999, 'errors.invalid_quantity'),
    price: price(),
    ...discountFields,
    discountReason: maxText(200),
    vatExempt: flag(),
  })
  .superRefine((values, ctx) => {
    eitherLanguage(values, ctx, 'descriptionAr', 'descriptionEn', 'errors.description_required');
    checkDiscount(values, ctx);
  }, ALWAYS);

export const invoiceDiscountSchema = z
  .object({ ...discountFields, discountReason: maxText(200) })
  .superRefine((values, ctx) => checkDiscount(values, ctx), ALWAYS);

// Reversing a payment, voiding or correcting an invoice.
export const reasonSchema = z.object({
  reason: trimmed().min(1, 'errors.reason_required').max(300, tooLong(300)),
});

export const paymentSchema = z.object({
  appliesTo: z.enum(['visit', 'plan'], { error: NO_KEY }),
  bucketId: z.string({ error: 'errors.bucket_required' }).min(1, 'errors.bucket_required'),
  amount: amount(),
  methodId: z.string({ error: 'errors.payment_method_required' }).min(1, 'errors.payment_method_required'),
  reference: maxText(100),
  notes: maxText(300),
  installmentId: optionalId(),
});

export const installmentPlanSchema = z
  .object({
    mode: z.enum(['equal', 'custom'], { error: NO_KEY }),
    total: amount(),
    count: wholeNumber(2, 60, 'errors.invalid_installment_count'),
    firstDue: z.string({ error: 'errors.invalid_date' }).refine(isCalendarDay, 'errors.invalid_date'),
    everyMonths: wholeNumber(1, 12, 'errors.invalid_installment_count'),
    parts: z.array(z.object({ dueDate: text(), amount: text() })),
    notes: maxText(300),
  })
  .superRefine((values, ctx) => {
    const total = typeof values.total === 'string' ? parseMoney(values.total.trim()) : null;
    if (values.mode === 'equal') {
      const count = values.count;
      if (total !== null && total > 0 && Number.isInteger(count) && count >= 2 && count <= 60 && total < count) {
        fail(ctx, ['count'], 'errors.invalid_installment_count');
      }
      return;
    }
    const parts = Array.isArray(values.parts) ? values.parts : [];
    let sum = 0;
    let lastDue: string | null = null;
    parts.forEach((part, index) => {
      const piastres = typeof part?.amount === 'string' ? parseMoney(part.amount.trim()) : null;
      if (piastres === null || piastres <= 0) fail(ctx, ['parts', index, 'amount'], 'errors.invalid_amount');
      else sum += piastres;
      const due = typeof part?.dueDate === 'string' ? part.dueDate : '';
      if (!isCalendarDay(due)) fail(ctx, ['parts', index, 'dueDate'], 'errors.invalid_date');
      else if (lastDue !== null && due < lastDue)
        fail(ctx, ['parts', index, 'dueDate'], 'errors.installments_dates_order');
      else lastDue = due;
    });
    if (parts.length === 0) fail(ctx, ['parts'], 'errors.invalid_installment_count');
    else if (total !== null && total > 0 && sum !== total) fail(ctx, ['parts'], 'errors.installments_sum_mismatch');
  }, ALWAYS);

// The equal split is previewed only while the count is a whole number from 2 to 60.
export function showsEqualPreview(count: number): boolean {
  return Number.isInteger(count) && count >= 2 && count <= 60;
}
