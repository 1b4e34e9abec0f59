// Sign-in, the owner's secret reset, key recovery and the setup wizard's steps.
import { z } from 'zod';
import { toWesternDigits } from '../../../lib/format/digits';
import { isTimeZone } from '../../format/zones';
import {
  ALWAYS,
  checkSecret,
  eitherLanguage,
  NO_KEY,
  recoveryCode,
  secretFields,
  trimmed,
  userName,
} from './fragments';

export const ownerResetSchema = z
  .object({ username: userName(), recoveryCode: recoveryCode(), ...secretFields })
  .superRefine((values, ctx) => checkSecret(values, ctx), ALWAYS);

// The reset through the owner's account: no recovery code.
export const ownerResetAccountSchema = z
  .object({ username: userName(), ...secretFields })
  .superRefine((values, ctx) => checkSecret(values, ctx), ALWAYS);

export const vaultRecoverySchema = z.object({ recoveryCode: recoveryCode() });

// Each step lets the values of the other steps through.
export const setupLanguageSchema = z.looseObject({ language: z.enum(['ar', 'en'], { error: NO_KEY }) });

export const setupClinicSchema = z
  .looseObject({
    orgNameAr: trimmed(),
    orgNameEn: trimmed(),
    deviceName: trimmed().min(1, 'errors.device_name_required'),
    fileNumberStart: z
      .string({ error: 'errors.invalid_file_number_start' })
      .refine((value) => /^[1-9][0-9]{0,8}$/.test(toWesternDigits(value)), 'errors.invalid_file_number_start'),
  })
  .superRefine(
    (values, ctx) => eitherLanguage(values, ctx, 'orgNameAr', 'orgNameEn', 'errors.org_name_required'),
    ALWAYS,
  );

export const setupOwnerSchema = z
  .looseObject({ username: userName(), displayNameAr: trimmed(), displayNameEn: trimmed(), ...secretFields })
  .superRefine((values, ctx) => checkSecret(values, ctx), ALWAYS);

export const preferenceFields = {
  timezone: z.string({ error: 'errors.invalid_timezone' }).refine(isTimeZone, 'errors.invalid_timezone'),
  toothNumbering: z.enum(['fdi', 'universal', 'palmer'], { error: NO_KEY }),
  weekStart: z.number({ error: NO_KEY }).int(NO_KEY).min(1, NO_KEY).max(7, 'errors.invalid_week_start'),
  weekendDays: z
    .array(z.number({ error: NO_KEY }).int(NO_KEY).min(1, NO_KEY).max(7, NO_KEY))
    .max(6, 'errors.invalid_weekend'),
};

export const setupPreferencesSchema = z.looseObject(preferenceFields);

export const SETUP_DEFAULTS = {
  timezone: 'Africa/Cairo',
  toothNumbering: 'fdi',
  weekStart: 6,
  weekendDays: [5],
} as const;
