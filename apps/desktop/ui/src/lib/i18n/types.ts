// A dictionary is a tree of nested objects whose leaves are texts.
export interface Dictionary {
  [key: string]: string | Dictionary;
}

// One group (or several) of both dictionaries, kept side by side so that a
// text and its translation are written together.
export interface DictionaryPart {
  en: Dictionary;
  ar: Dictionary;
}

export type Language = 'ar' | 'en';
