// How a join that the user started says it failed. A join goes on only when
// someone presses its button again, so "could not reach the service" says so
// instead of the sync texts' "it will try again by itself"; and a one-time
// code the sign-in took is spent, so the next try needs the new one.
import type { TFunction } from 'i18next';
import { toAppError } from '../../lib/client/app_error';

// Refusals of the computer's name: the program checks the name before it
// signs in or takes the chosen file, so neither is used up.
export const NAME_REFUSALS = new Set(['device_name_required', 'text_too_long', 'text_not_one_line']);

// Whether a join was refused for the computer's name.
export function nameRefused(failure: unknown): boolean {
  return NAME_REFUSALS.has(toAppError(failure).code);
}

// Refusals of the sign-in itself, and of the name before it: the service took no code.
const CODE_KEPT = new Set([
  ...NAME_REFUSALS,
  'cloud_bad_email',
  'cloud_bad_login',
  'cloud_email_not_confirmed',
  'cloud_too_many_requests',
  'cloud_mfa_required',
  'cloud_bad_totp',
]);

// The offline text naming `button`, or nothing for any other failure.
export function joinOfflineText(t: TFunction, failure: unknown, button: string): string | null {
  return toAppError(failure).code === 'sync_offline' ? t('join.offline', { button }) : null;
}

// Whether a failure came after the sign-in took the code that was sent.
export function codeSpent(failure: unknown): boolean {
  return !CODE_KEPT.has(toAppError(failure).code);
}
