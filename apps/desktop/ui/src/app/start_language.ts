import type { BootstrapAnswer } from '../lib/session/bootstrap';
import { normaliseLanguage } from '../lib/i18n/translations';
import type { Language } from '../lib/i18n/types';

// The signed-in user's language, else the device's, else Arabic.
export function startLanguage(answer: BootstrapAnswer | null): Language {
  return normaliseLanguage(answer?.session?.user.preferredLanguage ?? answer?.language ?? 'ar');
}
