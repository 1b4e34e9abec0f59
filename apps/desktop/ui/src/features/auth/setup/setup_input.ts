// The setup wizard's form: its values, their first state, the steps with
// their checks, and the one setup input the wizard sends at the end.
import type { z } from 'zod';
import type { Language } from '../../../lib/i18n/types';
import { toWesternDigits } from '../../../lib/format/digits';
import { secretToSend } from '../../../shared/forms/schemas/fragments';
import {
  SETUP_DEFAULTS,
  setupClinicSchema,
  setupLanguageSchema,
  setupOwnerSchema,
  setupPreferencesSchema,
} from '../../../shared/forms/schemas/auth';

export interface SetupFormValues {
  language: Language;
  orgNameAr: string;
  orgNameEn: string;
  deviceName: string;
  fileNumberStart: string;
  username: string;
  displayNameAr: string;
  displayNameEn: string;
  secretKind: 'pin' | 'password';
  secret: string;
  secretConfirm: string;
  timezone: string;
  toothNumbering: 'fdi' | 'universal' | 'palmer';
  weekStart: number;
  weekendDays: number[];
}

export function setupFormDefaults(language: Language): SetupFormValues {
  return {
    language,
    orgNameAr: '',
    orgNameEn: '',
    deviceName: '',
    fileNumberStart: '1',
    username: '',
    displayNameAr: '',
    displayNameEn: '',
    secretKind: 'pin',
    secret: '',
    secretConfirm: '',
    timezone: SETUP_DEFAULTS.timezone,
    toothNumbering: SETUP_DEFAULTS.toothNumbering,
    weekStart: SETUP_DEFAULTS.weekStart,
    weekendDays: [...SETUP_DEFAULTS.weekendDays],
  };
}

// The wizard's four steps in order; the recovery sheet follows as a fifth
// item of the step list, shown by its own screen.
export const SETUP_STEPS = ['language', 'clinic', 'owner', 'preferences'] as const;
export const STEP_LIST = [...SETUP_STEPS, 'recovery'] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];

export type SetupSchema = z.ZodType<SetupFormValues, SetupFormValues>;

// Each step's schema lets the other steps' values through unchecked.
export const STEP_SCHEMAS: Record<SetupStep, SetupSchema> = {
  language: setupLanguageSchema as unknown as SetupSchema,
  clinic: setupClinicSchema as unknown as SetupSchema,
  owner: setupOwnerSchema as unknown as SetupSchema,
  preferences: setupPreferencesSchema as unknown as SetupSchema,
};

function trimmedOrNull(value: string): string | null {
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

// The argument of setup_create_org, keys in the command's order. The
// language is the interface's at this moment, not the form's first step.
export function setupInputOf(values: SetupFormValues, language: Language) {
  return {
    orgNameAr: trimmedOrNull(values.orgNameAr),
    orgNameEn: trimmedOrNull(values.orgNameEn),
    deviceName: values.deviceName.trim(),
    language,
    timezone: values.timezone,
    toothNumbering: values.toothNumbering,
    weekStart: values.weekStart,
    weekendDays: values.weekendDays,
    fileNumberStart: Number(toWesternDigits(values.fileNumberStart)),
    owner: {
      username: values.username.trim().toLowerCase(),
      displayNameAr: trimmedOrNull(values.displayNameAr),
      displayNameEn: trimmedOrNull(values.displayNameEn),
      secretKind: values.secretKind,
      secret: secretToSend(values.secretKind, values.secret),
      preferredLanguage: language,
    },
  };
}

export type SetupInput = ReturnType<typeof setupInputOf>;
