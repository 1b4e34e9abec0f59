// Every refusal of a text for its length says the limit, with words that
// agree with it and digits the clinic chose, whether a form's check or the
// program refused it.
import { describe, expect, it } from 'vitest';
import { errorText } from './hooks';
import { limitOf, messageText, withLimit } from './limit_message';
import { applyTextNumbers } from './text_numbers';
import { translations } from './translations';

type Digits = 'latn' | 'arab';
const i18n = translations();

function textIn(language: 'ar' | 'en', digits: Digits, read: (t: ReturnType<typeof i18n.getFixedT>) => string) {
  try {
    applyTextNumbers(i18n, { lang: language, digits });
    return read(i18n.getFixedT(language));
  } finally {
    applyTextNumbers(i18n, { lang: 'ar', digits: 'latn' });
  }
}

describe('length refusals', () => {
  it.each([
    ['ar', 'latn', 80, 'هذا النص طويل جدًا: حتى 80 حرفًا.'],
    ['ar', 'arab', 80, 'هذا النص طويل جدًا: حتى ٨٠ حرفًا.'],
    ['ar', 'latn', 300, 'هذا النص طويل جدًا: حتى 300 حرف.'],
    ['ar', 'latn', 120, 'هذا النص طويل جدًا: حتى 120 حرفًا.'],
    ['ar', 'latn', 3, 'هذا النص طويل جدًا: حتى 3 أحرف.'],
    ['ar', 'latn', 1, 'هذا النص طويل جدًا: حتى حرف واحد.'],
    ['ar', 'arab', 20_000, 'هذا النص طويل جدًا: حتى ٢٠٠٠٠ حرف.'],
    ['en', 'latn', 80, 'This text is too long: at most 80 characters.'],
    ['en', 'latn', 1, 'This text is too long: at most one character.'],
  ] as const)('a form check in %s (%s digits) names its limit of %d', (language, digits, limit, text) => {
    expect(textIn(language, digits, (t) => messageText(t, withLimit('errors.too_long', limit)))).toBe(text);
  });

  // The program's refusal keeps its fixed code and names its limit beside it.
  it.each([
    ['ar', 'latn', 'text_too_long', 80, 'النص طويل جدًا: حتى 80 حرفًا.'],
    ['ar', 'arab', 'text_too_long', 500, 'النص طويل جدًا: حتى ٥٠٠ حرف.'],
    ['ar', 'latn', 'text_too_long', 32_767, 'النص طويل جدًا: حتى 32767 حرفًا.'],
    ['ar', 'latn', 'text_too_long', 2, 'النص طويل جدًا: حتى حرفين.'],
    ['en', 'latn', 'text_too_long', 300, 'That text is too long: at most 300 characters.'],
    ['en', 'latn', 'text_too_long', 1, 'That text is too long: at most one character.'],
    ['en', 'latn', 'too_long', 20_000, 'This text is too long: at most 20000 characters.'],
    ['ar', 'latn', 'too_long', 20_000, 'هذا النص طويل جدًا: حتى 20000 حرف.'],
  ] as const)('a refusal of the program in %s (%s digits): %s with %d', (language, digits, code, limit, text) => {
    const refusal = { code, message: `validation failed: ${code}`, limit };
    expect(textIn(language, digits, (t) => errorText(t, refusal))).toBe(text);
  });

  it('leaves every other message as its key reads, or as it is', () => {
    const t = i18n.getFixedT('en');
    expect(messageText(t, 'errors.reason_required')).toBe('Enter a reason.');
    expect(messageText(t, 'Typed as it is')).toBe('Typed as it is');
    expect(limitOf({})).toBeUndefined();
    expect(limitOf({ limit: '80' })).toBeUndefined();
    expect(limitOf({ limit: -1 })).toBeUndefined();
    expect(limitOf({ limit: 80 })).toBe(80);
  });
});
