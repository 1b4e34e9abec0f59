// Names kept in two languages, as the printed documents pick them: trimmed,
// the preferred language first, an empty text when both are absent.
export function pickBilingual(lang: 'ar' | 'en', ar?: string | null, en?: string | null): string {
  const arabic = ar?.trim() || '';
  const english = en?.trim() || '';
  return lang === 'ar' ? arabic || english : english || arabic;
}
