import type { DictionaryPart } from '../../lib/i18n/types';

// The chart text the notes share with the dental chart; kept here until the
// chart screen brings its own. The template-editor texts come from the
// templates screen.
export const noteSharedTexts: DictionaryPart = {
  en: {
    chart: { tooth: 'Tooth {{n}}' },
  },
  ar: {
    chart: { tooth: 'السن {{n}}' },
  },
};
