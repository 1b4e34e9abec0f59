// The clinic's settings and profile as the settings commands carry them, and
// the profile's phone text.
import { toWesternDigits } from '../../lib/format/digits';

export interface OrgSettings {
  timezone: string;
  toothNumbering: 'fdi' | 'universal' | 'palmer';
  weekStart: number;
  weekendDays: number[];
  currency: 'EGP';
  digits: 'latn' | 'arab';
  defaultLanguage: 'ar' | 'en';
  autoLockMinutes: number;
  slotMinutes: number;
  defaultDurationMin: number;
  calendarStartMin: number;
  calendarEndMin: number;
  vatEnabled: boolean;
  vatRateBp: number;
}

export interface OrgProfile {
  nameAr: string | null;
  nameEn: string | null;
  addressAr: string | null;
  addressEn: string | null;
  phones: string[];
  email: string | null;
  taxRegistrationNo: string | null;
  commercialRegNo: string | null;
  doctorsCount: number | null;
  chairsCount: number | null;
  branchesCount: number | null;
}

export interface SettingsAnswer {
  settings: OrgSettings;
  profile: OrgProfile;
}

export const SETTINGS_KEY = ['settings'];

// Pieces between commas (Latin or Arabic), trimmed, empty pieces dropped.
// Phones are stored in Western digits whatever script they were typed in,
// as the patients' phones are.
export function splitPhones(text: string): string[] {
  return text
    .split(/[,\u060c]/)
    .map((piece) => toWesternDigits(piece.trim()))
    .filter((piece) => piece !== '');
}

// An identifier (phone, tax or register number) as stored: trimmed, in
// Western digits, or null when empty.
export function identifierOrNull(text: string | null | undefined): string | null {
  const trimmed = toWesternDigits((text ?? '').trim());
  return trimmed === '' ? null : trimmed;
}

export function joinPhones(phones: readonly string[]): string {
  return phones.join(', ');
}
