// The page's one translation instance: Arabic and English under the namespace
// "translation", English as the fallback, placeholders inserted as given (the
// screens render texts as text, never as markup). It starts with the texts of
// the screens before sign-in; the rest arrive with the first screen past it
// (`loadAllTexts`), in the language shown, added before that screen renders,
// and in the other language when the page switches to it.
import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { assemble } from './assemble';
import { applyTextNumbers, TextNumberFormatter } from './text_numbers';
import type { Dictionary, DictionaryPart, Language } from './types';

let instance: i18n | null = null;

export type Texts = Partial<Record<Language, Dictionary>>;

// Where the texts come from, as app/ composes them from every area's parts:
// those of the screens before sign-in, and the module of one language's texts
// past sign-in.
export interface TextSources {
  start: DictionaryPart[];
  pastSignIn: (language: Language) => Promise<{ texts: Dictionary }>;
}

// None where the page was not started by app/ (the tests add every text).
let sources: TextSources | null = null;

// Texts added before the instance exists, given to it when it is made.
const added: Texts[] = [];

function addTo(target: i18n, texts: Texts): void {
  for (const language of ['en', 'ar'] as const) {
    const dictionary = texts[language];
    if (dictionary) target.addResourceBundle(language, 'translation', dictionary, true, true);
  }
}

// Adds texts in one language or both to the instance (now, or when it is made).
export function addTexts(texts: Texts): void {
  added.push(texts);
  if (instance) addTo(instance, texts);
}

// The texts past sign-in of each language fetched or being fetched, and
// whether the page has asked for them at all.
const pastSignIn = new Map<Language, Promise<void>>();
let pastSignInWanted = false;

function loadTextsOf(language: Language): Promise<void> {
  let pending = pastSignIn.get(language);
  if (!pending) {
    if (!sources) return Promise.resolve();
    pending = sources.pastSignIn(language).then(
      ({ texts }) => addTexts({ [language]: texts }),
      (failure: unknown) => {
        pastSignIn.delete(language);
        throw failure;
      },
    );
    pastSignIn.set(language, pending);
  }
  return pending;
}

// Fetches the texts of every screen past sign-in in the language shown, once;
// resolves when they are in the instance.
export function loadAllTexts(): Promise<void> {
  pastSignInWanted = true;
  return loadTextsOf(normaliseLanguage(translations().language));
}

// Reads any language text as one of the two languages: "en" stays, all else is "ar".
export function normaliseLanguage(language: unknown): Language {
  return language === 'en' ? 'en' : 'ar';
}

// Sets the document element's language and direction (none when the build
// draws the first screens, outside a page).
export function applyDocumentLanguage(language: string): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('lang', language);
  root.setAttribute('dir', language === 'ar' ? 'rtl' : 'ltr');
}

// Returns the translation instance, set up in `language` with the texts of
// `from` (the entry's and the first screens' drawing give them).
export function initTranslations(language: Language, from: TextSources | null = null): i18n {
  if (from) sources = from;
  if (!instance) {
    const start = sources?.start ?? [];
    instance = i18next.createInstance();
    instance.use(initReactI18next);
    instance.use(new TextNumberFormatter());
    void instance.init({
      resources: { en: { translation: assemble(start, 'en') }, ar: { translation: assemble(start, 'ar') } },
      lng: language,
      fallbackLng: 'en',
      supportedLngs: ['ar', 'en'],
      ns: ['translation'],
      defaultNS: 'translation',
      // Every value goes through the formatter, so a count shows in the clinic's digits.
      interpolation: { escapeValue: false, alwaysFormat: true },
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

// Switches the interface language and then the document's language and
// direction, once the new language's texts past sign-in are in, if the page
// has asked for them (a failure to fetch them keeps the language shown).
export async function changeLanguage(language: Language): Promise<void> {
  if (pastSignInWanted) await loadTextsOf(language);
  await translations().changeLanguage(language);
  applyDocumentLanguage(language);
}
