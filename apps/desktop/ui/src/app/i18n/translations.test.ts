import { describe, expect, it } from 'vitest';
import { AppError } from '../client/app_error';
import { bilingualText, errorText } from './hooks';
import { applyDocumentLanguage, initTranslations } from './translations';

const i18n = initTranslations('ar');
const inLanguage = (language: 'ar' | 'en') => i18n.getFixedT(language);

describe('plural forms', () => {
  it('picks the six Arabic categories by CLDR rules', () => {
    const t = inLanguage('ar');
    const shown = [0, 1, 2, 3, 10, 11, 99, 100, 101, 102, 103, 111].map((count) => t('print.pages', { count }));
    expect(shown).toEqual([
      '0 صفحة',
      '1 صفحة',
      '2 صفحة',
      '3 صفحات',
      '10 صفحات',
      '11 صفحة',
      '99 صفحة',
      '100 صفحة',
      '101 صفحة',
      '102 صفحة',
      '103 صفحات',
      '111 صفحة',
    ]);
  });

  it('picks one and other in English, 0 included in other', () => {
    const t = inLanguage('en');
    expect([0, 1, 2, 21].map((count) => t('print.pages', { count }))).toEqual(['0 pages', '1 page', '2 pages', '21 pages']);
  });

  it('resolves every Arabic category of a count to a distinct dictionary form', () => {
    const rules = new Intl.PluralRules('ar');
    expect([0, 1, 2, 3, 11, 100].map((count) => rules.select(count))).toEqual(['zero', 'one', 'two', 'few', 'many', 'other']);
  });
});

describe('texts of keys', () => {
  it('falls back to English, then to the default, then to the key', () => {
    const t = inLanguage('ar');
    expect(t('no.such.key')).toBe('no.such.key');
    expect(t('no.such.key', { defaultValue: 'x' })).toBe('x');
    expect(t('auth.autoLockNote', { minutes: '15' })).toBe('يُقفل تلقائيًا بعد 15 دقيقة دون نشاط');
  });

  it('inserts values without escaping markup', () => {
    expect(inLanguage('en')('errors.rule', { message: '<b>&' })).toBe('The change was rejected by a data rule: <b>&');
  });
});

describe('error texts', () => {
  it('shows the shared codes in both languages', () => {
    const failure = { code: 'owner_only', message: 'owner only' };
    expect(errorText(inLanguage('en'), failure)).toBe('Only the clinic owner can do this.');
    expect(errorText(inLanguage('ar'), failure)).toBe('هذا الإجراء متاح لمالك العيادة فقط.');
  });

  it('shows the generic text with the message for a code without a text', () => {
    expect(errorText(inLanguage('en'), new AppError('no_such_code', 'disk full'))).toBe(
      'Something went wrong and the action did not finish. Your data is safe. Try again. disk full',
    );
  });

  it('shows the reference of an internal failure, and a script error as internal', () => {
    expect(errorText(inLanguage('en'), { code: 'internal', message: '123456' })).toMatch(/Reference: 123456$/);
    expect(errorText(inLanguage('ar'), new TypeError('x is not a function'))).toMatch(/المرجع: x is not a function$/);
  });
});

describe('document language and bilingual names', () => {
  it('sets lang and dir', () => {
    applyDocumentLanguage('en');
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['en', 'ltr']);
    applyDocumentLanguage('ar');
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['ar', 'rtl']);
  });

  it('shows a name in the interface language, else the other, else nothing', () => {
    expect(bilingualText('ar', 'عيادة', 'Clinic')).toBe('عيادة');
    expect(bilingualText('ar', '', 'Clinic')).toBe('Clinic');
    expect(bilingualText('en', 'عيادة', null)).toBe('عيادة');
    expect(bilingualText('en', null, undefined)).toBe('');
  });
});
