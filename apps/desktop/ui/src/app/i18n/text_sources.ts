// The interface's texts as the translation instance takes them: the start's
// parts with the page's first script, and each language's texts past sign-in
// as a chunk of its own (language_split.ts).
import type { TextSources } from '../../lib/i18n/translations';
import { startParts } from './start_texts';

export const TEXT_SOURCES: TextSources = {
  start: startParts,
  pastSignIn: (language) => (language === 'ar' ? import('./dictionary_ar') : import('./dictionary_en')),
};
