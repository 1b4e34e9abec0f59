// Doctors, chairs, procedures, weekly hours, schedule exceptions and message templates.
import { z } from 'zod';
import { parseMoney } from '../../format/money';
import {
  ALWAYS,
  checkIntervals,
  DAY_PATTERN,
  eitherLanguage,
  fail,
  flag,
  intervalList,
  NO_KEY,
  optionalId,
  text,
  trimmed,
} from './fragments';

export const doctorSchema = z
  .object({
    nameAr: trimmed(),
    nameEn: trimmed(),
    userId: optionalId(),
    color: z.string({ error: 'errors.invalid_color' }).regex(/^#[0-9a-fA-F]{6}$/, 'errors.invalid_color'),
    specialty: trimmed(),
    phone: trimmed(),
    active: flag(),
  })
  .superRefine((values, ctx) => eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.name_required'), ALWAYS);

export const chairSchema = z
  .object({ nameAr: text(), nameEn: text(), branchId: optionalId(), active: flag() })
  .superRefine((values, ctx) => eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.name_required'), ALWAYS);

const SCOPES_WITH_EFFECT = new Set(['tooth', 'surface']);

export const procedureSchema = z
  .object({
    code: trimmed(),
    nameAr: trimmed(),
    nameEn: trimmed(),
    // An empty number field (NaN) means no default length.
    defaultDurationMin: z.custom<number>(
      (value) =>
        typeof value === 'number' && (Number.isNaN(value) || (Number.isInteger(value) && value >= 5 && value <= 480)),
      'errors.invalid_duration',
    ),
    price: trimmed().refine((value) => value === '' || parseMoney(value) !== null, 'errors.invalid_price'),
    categoryId: optionalId(),
    scope: z.enum(['tooth', 'surface', 'arch', 'mouth'], { error: NO_KEY }),
    chartEffect: z.enum(['', 'filling', 'crown', 'rct', 'implant', 'bridge', 'missing'], {
      error: 'errors.invalid_chart_effect',
    }),
    active: flag(),
    vatExempt: flag(),
  })
  .superRefine((values, ctx) => {
    eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.name_required');
    if (values.chartEffect && !SCOPES_WITH_EFFECT.has(values.scope))
      fail(ctx, ['chartEffect'], 'errors.invalid_chart_effect');
  }, ALWAYS);

// Weekly hours: an interval list for each weekday ("1" to "7").
export const weeklyHoursSchema = z.object({ days: z.record(z.string(), intervalList()) }).superRefine((values, ctx) => {
  for (const [weekday, list] of Object.entries(values.days ?? {})) checkIntervals(list, ctx, ['days', weekday]);
}, ALWAYS);

export const scheduleExceptionSchema = z
  .object({
    doctorId: optionalId(),
    dateFrom: z.string({ error: 'errors.invalid_date' }).regex(DAY_PATTERN, 'errors.invalid_date'),
    dateTo: z.string({ error: 'errors.invalid_date' }).regex(DAY_PATTERN, 'errors.invalid_date'),
    kind: z.enum(['off', 'custom'], { error: NO_KEY }),
    intervals: intervalList(),
    reason: trimmed(),
  })
  .superRefine((values, ctx) => {
    const { dateFrom, dateTo } = values;
    if (DAY_PATTERN.test(dateFrom ?? '') && DAY_PATTERN.test(dateTo ?? '') && dateTo < dateFrom)
      fail(ctx, ['dateTo'], 'errors.invalid_date_range');
    if (values.kind === 'custom') {
      if (!Array.isArray(values.intervals) || values.intervals.length === 0)
        fail(ctx, ['intervals'], 'errors.invalid_hours');
      else checkIntervals(values.intervals, ctx, ['intervals']);
    }
  }, ALWAYS);

export const messageTemplateSchema = z
  .object({ name: trimmed(), bodyAr: trimmed(), bodyEn: trimmed(), isDefault: flag() })
  .superRefine((values, ctx) => eitherLanguage(values, ctx, 'bodyAr', 'bodyEn', 'errors.body_required'), ALWAYS);

export const REMINDER_PLACEHOLDERS = ['patient_name', 'date', 'time', 'doctor', 'clinic_name', 'clinic_phone'] as const;
