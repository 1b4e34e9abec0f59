// Pieces the form schemas share. Messages are translation keys; a check
// marked "no key" in the rules carries the plain NO_KEY text instead.
import { z } from 'zod';
import { parseClock } from '../../format/clock';
import { parseMoney } from '../../format/money';
import { readDiscount } from '../../format/percent';
import { withLimit } from '../../../lib/i18n/limit_message';
import { NO_KEY, secretToSend } from './plain';

export { codeToSend, NO_KEY, secretToSend } from './plain';
export const ALWAYS = { when: () => true } as const;
export const DAY_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

export type Ctx = z.RefinementCtx;

export function fail(ctx: Ctx, path: (string | number)[], message: string): void {
  ctx.addIssue({ code: 'custom', path, message });
}

export const text = () => z.string({ error: NO_KEY });
export const trimmed = () => z.string({ error: NO_KEY }).trim();
export const tooLong = (limit: number) => withLimit('errors.too_long', limit);
export const maxText = (limit: number) => trimmed().max(limit, tooLong(limit));
export const untrimmedMax = (limit: number) => z.string({ error: NO_KEY }).max(limit, tooLong(limit));
export const optionalId = () => z.string({ error: NO_KEY }).nullable().optional();
export const flag = () => z.boolean({ error: NO_KEY });

// A whole number from `min` to `max`, every failure under one key.
export const wholeNumber = (min: number, max: number, key: string) =>
  z.number({ error: key }).int(key).min(min, key).max(max, key);

export const oneOf = <const T extends readonly [string, ...string[]]>(values: T, key = NO_KEY) =>
  z.enum(values, { error: key });

function isString(value: unknown): value is string {
  return typeof value === 'string';
}

// At least one of two fields non-empty after trimming; reported on the first.
export function eitherLanguage(
  values: Record<string, unknown>,
  ctx: Ctx,
  first: string,
  second: string,
  key: string,
): void {
  const a = values[first];
  const b = values[second];
  if (!(isString(a) && a.trim()) && !(isString(b) && b.trim())) fail(ctx, [first], key);
}

export const amount = () => trimmed().refine((value) => (parseMoney(value) ?? 0) > 0, 'errors.invalid_amount');

export const price = () => trimmed().refine((value) => parseMoney(value) !== null, 'errors.invalid_price');

// discountKind empty (none), "percent" or "amount"; with a kind the value must read above 0.
export const discountFields = {
  discountKind: z.enum(['', 'percent', 'amount'], { error: NO_KEY }),
  discountValue: trimmed(),
};

export function checkDiscount(values: Record<string, unknown>, ctx: Ctx): void {
  const kind = values.discountKind;
  const value = values.discountValue;
  if (!isString(kind) || !isString(value)) return;
  if (readDiscount(kind, value) === 'invalid') fail(ctx, ['discountValue'], 'errors.invalid_discount');
}

// Trimmed, lower-cased, then 3 to 32 of a–z, 0–9, ".", "_", "-".
export const userName = () =>
  z
    .string({ error: 'errors.invalid_username' })
    .trim()
    .toLowerCase()
    .regex(/^[a-z0-9._-]{3,32}$/, 'errors.invalid_username');

export const secretFields = {
  secretKind: z.enum(['pin', 'password'], { error: NO_KEY }),
  secret: text(),
  secretConfirm: text(),
};

// Only the first of the three failures is reported.
export function checkSecret(values: Record<string, unknown>, ctx: Ctx): void {
  const { secretKind, secret, secretConfirm } = values;
  if (!isString(secret)) return;
  const sent = secretToSend(secretKind, secret);
  if (secretKind === 'pin' && !/^[0-9]{4,12}$/.test(sent)) return fail(ctx, ['secret'], 'errors.invalid_pin');
  if (secretKind === 'password' && (secret.length < 6 || secret.length > 128))
    return fail(ctx, ['secret'], 'errors.invalid_password');
  if (!isString(secretConfirm) || secretToSend(secretKind, secretConfirm) !== sent)
    fail(ctx, ['secretConfirm'], 'setup.mismatch');
}

// 24 characters once all white space and hyphens are removed.
export const recoveryCode = () =>
  z
    .string({ error: 'errors.recovery_code_format' })
    .refine((value) => value.replace(/[\s-]/g, '').length === 24, 'errors.recovery_code_format');

export const interval = () => z.object({ start: text(), end: text() });
export const intervalList = () => z.array(interval());

// An interval that does not read or does not end after it starts fails on its
// end; of the valid ones sorted by start, one that begins before the previous
// one ends fails on its start.
export function checkIntervals(list: unknown, ctx: Ctx, path: (string | number)[]): void {
  if (!Array.isArray(list)) return;
  const valid: { index: number; start: number; end: number }[] = [];
  list.forEach((entry, index) => {
    const start = isString(entry?.start) ? parseClock(entry.start) : null;
    const end = isString(entry?.end) ? parseClock(entry.end) : null;
    if (start === null || end === null || start >= end) fail(ctx, [...path, index, 'end'], 'errors.invalid_hours');
    else valid.push({ index, start, end });
  });
  valid.sort((a, b) => a.start - b.start);
  for (let position = 1; position < valid.length; position += 1) {
    if (valid[position].start < valid[position - 1].end)
      fail(ctx, [...path, valid[position].index, 'start'], 'errors.overlapping_hours');
  }
}
