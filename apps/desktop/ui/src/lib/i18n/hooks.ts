// Hooks of the translation layer: the current language, the language switch
// operation, names kept in two languages, and the text of a failure.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY, type BootstrapAnswer } from '../session/bootstrap';
import { toAppError } from '../client/app_error';
import { commands } from '../client/command_client';
import { limitOf } from './limit_message';
import { changeLanguage, normaliseLanguage } from './translations';
import type { Language } from './types';
import type { TFunction } from 'i18next';

export function useLanguage(): Language {
  const { i18n } = useTranslation();
  return normaliseLanguage(i18n.language);
}

// Switches now, rewrites the cached bootstrap answer's language, then stores
// the device language natively (a failure keeps the page in the new language).
export function useSetLanguage(): (language: Language) => Promise<void> {
  const client = useQueryClient();
  return useCallback(
    async (language: Language) => {
      await changeLanguage(language);
      if (client.getQueryData<BootstrapAnswer>(BOOTSTRAP_KEY)) {
        client.setQueryData<BootstrapAnswer>(BOOTSTRAP_KEY, (answer) => (answer ? { ...answer, language } : answer));
      }
      try {
        await commands.setUiLanguage(language);
      } catch {
        // The next start uses the language stored before.
      }
    },
    [client],
  );
}

// Returns the text in `language`, else the other one, else an empty text.
export function bilingualText(language: Language, ar?: string | null, en?: string | null): string {
  return language === 'ar' ? ar || en || '' : en || ar || '';
}

export function useBilingualText(): (ar?: string | null, en?: string | null) => string {
  const language = useLanguage();
  return useCallback((ar, en) => bilingualText(language, ar, en), [language]);
}

// The text of any failure: "errors." + its code with the message filled in,
// or the generic text followed by the message for a code without one. The
// limit a refusal names (of a text refused as too long) is given as the count
// the text's words agree with.
export function errorText(t: TFunction, failure: unknown): string {
  const error = toAppError(failure);
  const key = `errors.${error.code}`;
  const limit = limitOf(error.details);
  const options = limit === undefined ? { message: error.message } : { message: error.message, count: limit };
  return t([key, 'errors.generic'], options);
}

export function useErrorText(): (failure: unknown) => string {
  const { t } = useTranslation();
  return useCallback((failure: unknown) => errorText(t, failure), [t]);
}
