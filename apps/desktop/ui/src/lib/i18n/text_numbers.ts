// Numbers that dictionary texts name ("4 to 12 digits", "wait 30 seconds"):
// written into the texts as placeholders and filled in the clinic's digits,
// so a text never shows digits the clinic did not choose.
import type { i18n } from 'i18next';
import { formatPlain } from '../format/numbers';
import type { FormatPrefs } from '../format/prefs';

export const TEXT_NUMBERS = {
  usernameMin: 3,
  usernameMax: 32,
  pinMin: 4,
  pinMax: 12,
  passwordMin: 6,
  waitSeconds: 30,
  codeLength: 24,
  codeGroups: 6,
  groupLength: 4,
  nationalIdDigits: 14,
  durationMin: 5,
  durationMax: 480,
  quantityMin: 1,
  quantityMax: 999,
  autoLockMin: 1,
  autoLockMax: 240,
  prefixMin: 1,
  prefixMax: 4,
  copiesMin: 1,
  copiesMax: 99,
  permanentTeeth: 32,
  primaryTeeth: 20,
  stepOne: 1,
  stepTwo: 2,
  quietMinutes: 10,
  slowMinutes: 5,
  rollMm: 80,
} as const;

export type TextNumbers = Record<keyof typeof TEXT_NUMBERS, string>;

export function textNumbers(prefs: Pick<FormatPrefs, 'lang' | 'digits'>): TextNumbers {
  const values = {} as TextNumbers;
  for (const [name, value] of Object.entries(TEXT_NUMBERS))
    values[name as keyof TextNumbers] = formatPlain(value, prefs);
  return values;
}

// Writes a whole number handed to a text as it is (a plural's `count`) in the
// clinic's digits; a text's other values are written as given. The page's
// translation instance takes one as its formatter (see translations.ts).
export class TextNumberFormatter {
  readonly type = 'formatter';
  prefs: Pick<FormatPrefs, 'lang' | 'digits'> = { lang: 'ar', digits: 'latn' };
  init(): void {}
  add(): void {}
  addCached(): void {}
  format(value: unknown, format?: string): unknown {
    return !format && Number.isSafeInteger(value) ? formatPlain(value as number, this.prefs) : value;
  }
}

// Makes every text of `instance` fill these placeholders in the given digits
// unless a caller passes a value of its own (a live countdown, say), and
// write the counts it is handed in the same digits.
export function applyTextNumbers(instance: i18n, prefs: Pick<FormatPrefs, 'lang' | 'digits'>): void {
  const interpolation = instance.options.interpolation ?? (instance.options.interpolation = {});
  interpolation.defaultVariables = { ...interpolation.defaultVariables, ...textNumbers(prefs) };
  const formatter: unknown = instance.services?.formatter;
  if (formatter instanceof TextNumberFormatter) formatter.prefs = prefs;
}
