// Phone numbers: Egyptian numbering, with international numbers kept as they are.
import { isWesternDigit, westernDigitOf } from '../../lib/format/digits';

export interface PhoneNumber {
  e164: string;
  national: string;
  kind: 'mobile' | 'landline' | 'international';
}

const SKIPPED = new Set([' ', '-', '.', '(', ')', '/', '\u00a0']);
const MOBILE_PREFIXES = ['10', '11', '12', '15'];

function normalise(text: string): string | null {
  let digits = '';
  let first = true;
  for (const character of text.trim()) {
    const isFirst = first;
    first = false;
    if (isWesternDigit(character)) digits += character;
    // Only as the very first character: a "+" after a skipped separator, as in
    // "(+20)", is refused the way the save refuses it.
    else if (character === '+' && isFirst) digits = '+';
    else if (SKIPPED.has(character)) continue;
    else {
      const western = westernDigitOf(character);
      if (western === undefined) return null;
      digits += western;
    }
  }
  return digits === '' || digits === '+' ? null : digits;
}

// An Egyptian number without its leading 0.
function national(number: string): PhoneNumber | null {
  let kind: PhoneNumber['kind'] | null = null;
  if (number.length === 10 && MOBILE_PREFIXES.includes(number.slice(0, 2))) kind = 'mobile';
  else if ((number.length === 8 || number.length === 9) && number[0] !== '1' && number[0] !== '0') kind = 'landline';
  return kind ? { e164: '+20' + number, national: '0' + number, kind } : null;
}

function international(number: string): PhoneNumber | null {
  if (number.startsWith('20')) return national(number.slice(2));
  if (number.length < 8 || number.length > 15 || number.startsWith('0')) return null;
  return { e164: '+' + number, national: '+' + number, kind: 'international' };
}

// Returns the phone record of a typed number, or null when it is not one.
export function parsePhone(text: string): PhoneNumber | null {
  const digits = normalise(text);
  if (digits === null) return null;
  if (digits.startsWith('+')) return international(digits.slice(1));
  if (digits.startsWith('00')) return international(digits.slice(2));
  if (digits.startsWith('0')) return national(digits.slice(1));
  if (digits.length === 12 && digits.startsWith('201')) return national(digits.slice(2));
  if (digits.length === 10 && digits.startsWith('1')) return national(digits);
  return null;
}
