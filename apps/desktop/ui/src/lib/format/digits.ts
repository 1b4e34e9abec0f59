// Digit sets: input accepts Western, Eastern Arabic (U+0660–U+0669) and
// Persian (U+06F0–U+06F9) digits alike; output uses Western or Eastern Arabic.

const EASTERN_ZERO = 0x0660;
const PERSIAN_ZERO = 0x06f0;

// The Western digit of an Eastern Arabic or Persian digit, else undefined.
export function westernDigitOf(character: string): string | undefined {
  const code = character.charCodeAt(0);
  if (code >= EASTERN_ZERO && code <= EASTERN_ZERO + 9) return String(code - EASTERN_ZERO);
  if (code >= PERSIAN_ZERO && code <= PERSIAN_ZERO + 9) return String(code - PERSIAN_ZERO);
  return undefined;
}

export function isWesternDigit(character: string): boolean {
  return character >= '0' && character <= '9' && character.length === 1;
}

// Returns the text with every Eastern Arabic or Persian digit made Western.
export function toWesternDigits(text: string): string {
  let result = '';
  for (const character of text) result += westernDigitOf(character) ?? character;
  return result;
}

// Returns the text with every Western digit made Eastern Arabic.
export function toArabicDigits(text: string): string {
  return text.replace(/[0-9]/g, (digit) => String.fromCharCode(EASTERN_ZERO + Number(digit)));
}
