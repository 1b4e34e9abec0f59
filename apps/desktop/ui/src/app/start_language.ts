import type { BootstrapAnswer } from './bootstrap';
import { normaliseLanguage } from './i18n/translations';
import type { Language } from './i18n/types';

// The signed-in user's language, else the device's, else Arabic.
export function startLanguage(answer: BootstrapAnswer | null): Language {
  return normaliseLanguage(answer?.session?.user.preferredLanguage ?? answer?.language ?? 'ar');
}
