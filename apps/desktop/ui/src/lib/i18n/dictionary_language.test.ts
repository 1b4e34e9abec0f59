// The texts past sign-in split by language: each language's module holds
// exactly that language's whole dictionary, and a marked texts module keeps
// only its own side of every part.
import { describe, expect, it } from 'vitest';
import { keepLanguage } from '../../../language_split';
import { ar, en } from '../../app/i18n/dictionaries';

describe('one language of the texts past sign-in', () => {
  it('holds the whole dictionary of its language', async () => {
    expect((await import('../../app/i18n/dictionary_ar')).texts).toEqual(ar);
    expect((await import('../../app/i18n/dictionary_en')).texts).toEqual(en);
  });

  // Arabic before the parts (offsets count UTF-16 units, not bytes), two
  // parts, one exported, and a text group named after the two languages
  // inside a side that stays.
  const SOURCE = `import type { DictionaryPart } from './types';
// نصوص
const first: DictionaryPart = { en: { a: 'A', b: { c: 'C' } }, ar: { a: 'أ', names: { en: 'English', ar: 'العربية' } } };
export const second: DictionaryPart = {
  ar: { d: 'د' },
  en: { d: 'D' },
};
export const other = { en: { e: 'E' }, ar: { e: 'ه' } };
`;

  it.each([
    [
      'ar',
      [
        "const first: DictionaryPart = { en: {}, ar: { a: 'أ', names: { en: 'English', ar: 'العربية' } } };",
        "  ar: { d: 'د' },\n  en: {},",
      ],
    ],
    [
      'en',
      ["const first: DictionaryPart = { en: { a: 'A', b: { c: 'C' } }, ar: {} };", "  ar: {},\n  en: { d: 'D' },"],
    ],
  ] as const)('keeps the %s side of each part and nothing else', (language, kept) => {
    const out = keepLanguage(SOURCE, language, 'texts.ts');
    for (const line of kept) expect(out).toContain(line);
    expect(out).toContain("export const other = { en: { e: 'E' }, ar: { e: 'ه' } };");
  });

  it('stops the build for a module reached from the dictionaries without a part', () => {
    expect(() => keepLanguage('export const x = { en: {}, ar: {} };', 'ar', 'helper.ts')).toThrow(
      'helper.ts: reached from the dictionaries but holds no DictionaryPart',
    );
  });
});
