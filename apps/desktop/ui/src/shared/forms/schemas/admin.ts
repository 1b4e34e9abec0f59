// Patient categories, clinic settings and profile, users and secret changes.
import { z } from 'zod';
import { preferenceFields } from './auth';
import {
  ALWAYS,
  checkDiscount,
  checkSecret,
  discountFields,
  eitherLanguage,
  fail,
  flag,
  NO_KEY,
  secretFields,
  text,
  trimmed,
  userName,
  wholeNumber,
} from './fragments';

export const categorySchema = z
  .object({ nameAr: trimmed(), nameEn: trimmed(), active: flag(), ...discountFields })
  .superRefine((values, ctx) => {
    eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.name_required');
    checkDiscount(values, ctx);
  }, ALWAYS);

export const SLOT_MINUTES = [5, 10, 15, 20, 30, 60] as const;

export const clinicSettingsSchema = z
  .object({
    ...preferenceFields,
    currency: z.literal('EGP', { error: 'errors.invalid_currency' }),
    digits: z.enum(['latn', 'arab'], { error: NO_KEY }),
    defaultLanguage: z.enum(['ar', 'en'], { error: NO_KEY }),
    autoLockMinutes: wholeNumber(1, 240, 'errors.invalid_auto_lock'),
    slotMinutes: z
      .number({ error: 'errors.invalid_slot' })
      .refine((value) => (SLOT_MINUTES as readonly number[]).includes(value), 'errors.invalid_slot'),
    defaultDurationMin: wholeNumber(5, 480, 'errors.invalid_duration'),
    calendarStartMin: wholeNumber(0, 1440, NO_KEY),
    calendarEndMin: wholeNumber(0, 1440, NO_KEY),
    vatEnabled: flag(),
    vatRateBp: wholeNumber(0, 10_000, 'errors.invalid_vat_rate'),
  })
  .superRefine((values, ctx) => {
    const { calendarStartMin: start, calendarEndMin: end } = values;
    if (Number.isInteger(start) && Number.isInteger(end) && start >= 0 && end <= 1440 && start >= end) {
      fail(ctx, ['calendarEndMin'], 'errors.invalid_calendar_hours');
    }
    if (values.vatEnabled === true && values.vatRateBp === 0) fail(ctx, ['vatRateBp'], 'errors.invalid_vat_rate');
  }, ALWAYS);

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const clinicProfileSchema = z
  .object({
    nameAr: text(),
    nameEn: text(),
    addressAr: trimmed(),
    addressEn: trimmed(),
    phones: trimmed(),
    taxRegistrationNo: trimmed(),
    commercialRegNo: trimmed(),
    email: trimmed().refine((value) => value === '' || EMAIL.test(value), 'errors.invalid_email'),
  })
  .superRefine((values, ctx) => eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.org_name_required'), ALWAYS);

export const newUserSchema = z
  .object({ username: userName(), displayNameAr: trimmed(), displayNameEn: trimmed(), ...secretFields })
  .superRefine((values, ctx) => checkSecret(values, ctx), ALWAYS);

export const userSchema = z.object({
  displayNameAr: trimmed(),
  displayNameEn: trimmed(),
  preferredLanguage: z.enum(['', 'ar', 'en'], { error: NO_KEY }),
  active: flag(),
});

export const changeSecretSchema = z
  .object({ currentSecret: text(), ...secretFields })
  .superRefine((values, ctx) => checkSecret(values, ctx), ALWAYS);
