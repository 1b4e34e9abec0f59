// The page's one translation instance: Arabic and English under the namespace
// "translation", English as the fallback, placeholders inserted as given (the
// screens render texts as text, never as markup). It starts with the texts of
// the screens before sign-in; the rest arrive with the first screen past it
// (`loadAllTexts`), added before that screen renders.
import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { assemble } from './assemble';
import { startParts } from './start_texts';
import { applyTextNumbers } from './text_numbers';
import type { Dictionary, Language } from './types';

let instance: i18n | null = null;

export interface Texts {
  en: Dictionary;
  ar: Dictionary;
}

// Texts added before the instance exists, given to it when it is made.
const added: Texts[] = [];

function addTo(target: i18n, texts: Texts): void {
  for (const language of ['en', 'ar'] as const) target.addResourceBundle(language, 'translation', texts[language], true, true);
}

// Adds texts in both languages to the instance (now, or when it is made).
export function addTexts(texts: Texts): void {
  added.push(texts);
  if (instance) addTo(instance, texts);
}

let allTexts: Promise<void> | null = null;

// Fetches the texts of every screen past sign-in once; resolves when they are
// in the instance.
export function loadAllTexts(): Promise<void> {
  allTexts ??= import('./dictionaries').then(
    ({ en, ar }) => addTexts({ en, ar }),
    (failure: unknown) => {
      allTexts = null;
      throw failure;
    },
  );
  return allTexts;
}

// Reads any language text as one of the two languages: "en" stays, all else is "ar".
export function normaliseLanguage(language: unknown): Language {
  return language === 'en' ? 'en' : 'ar';
}

// Sets the document element's language and direction.
export function applyDocumentLanguage(language: string): void {
  const root = document.documentElement;
  root.setAttribute('lang', language);
  root.setAttribute('dir', language === 'ar' ? 'rtl' : 'ltr');
}

// Returns the translation instance, set up with both dictionaries in `language`.
export function initTranslations(language: Language): i18n {
  if (!instance) {
    instance = i18next.createInstance();
    instance.use(initReactI18next);
    void instance.init({
      resources: { en: { translation: assemble(startParts, 'en') }, ar: { translation: assemble(startParts, 'ar') } },
      lng: language,
      fallbackLng: 'en',
      supportedLngs: ['ar', 'en'],
      ns: ['translation'],
      defaultNS: 'translation',
      interpolation: { escapeValue: false },
      returnNull: false,
      initAsync: false,
      // In development a text missing from a dictionary is reported at once.
      saveMissing: import.meta.env.DEV,
      missingKeyHandler: (languages, _namespace, key) => {
        console.warn(`missing translation: ${key} (${languages.join(', ')})`);
      },
    });
    for (const texts of added) addTo(instance, texts);
    // Western digits until the clinic's own setting is known.
    applyTextNumbers(instance, { lang: language, digits: 'latn' });
  } else if (instance.language !== language) {
    void instance.changeLanguage(language);
  }
  applyDocumentLanguage(language);
  return instance;
}

// The instance, set up in Arabic when the entry has not done so yet (tests, print).
export function translations(): i18n {
  return instance ?? initTranslations('ar');
}

// Switches the interface language and then the document's language and direction.
export async function changeLanguage(language: Language): Promise<void> {
  await translations().changeLanguage(language);
  applyDocumentLanguage(language);
}
