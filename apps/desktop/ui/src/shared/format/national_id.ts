// Egyptian national identity numbers: 14 digits carrying the century, the
// birth date, the governorate and the gender; the 14th digit plays no part.
import { daysInMonth } from './calendar';
import { isWesternDigit, westernDigitOf } from '../../lib/format/digits';

export const GOVERNORATE_CODES: readonly number[] = [
  1, 2, 3, 4, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 88,
];

export interface NationalId {
  id: string;
  birthDate: string;
  gender: 'm' | 'f';
  governorate: number;
}

export type NationalIdFailure = 'format' | 'century' | 'date' | 'future' | 'governorate';

// Returns the record of a valid number, or the name of the first failed check.
// `today` is the clinic's current calendar day.
export function checkNationalId(text: string, today: string): NationalId | NationalIdFailure {
  let digits = '';
  for (const character of text) {
    if (character === ' ' || character === '-') continue;
    digits += isWesternDigit(character) ? character : (westernDigitOf(character) ?? character);
  }
  if (!/^\d{14}$/.test(digits)) return 'format';
  const century = digits[0] === '2' ? 1900 : digits[0] === '3' ? 2000 : null;
  if (century === null) return 'century';
  const year = century + Number(digits.slice(1, 3));
  const month = Number(digits.slice(3, 5));
  const day = Number(digits.slice(5, 7));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 'date';
  const birthDate = `${year}-${digits.slice(3, 5)}-${digits.slice(5, 7)}`;
  if (birthDate > today) return 'future';
  const governorate = Number(digits.slice(7, 9));
  if (!GOVERNORATE_CODES.includes(governorate)) return 'governorate';
  return { id: digits, birthDate, gender: Number(digits[12]) % 2 === 1 ? 'm' : 'f', governorate };
}
