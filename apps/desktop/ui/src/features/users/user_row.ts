// The user record of the user commands and the name a row shows for it.
import type { Language } from '../../lib/i18n/types';
import type { SecretKind } from '../auth';

export interface User {
  id: string;
  username: string;
  displayNameAr: string | null;
  displayNameEn: string | null;
  secretKind: SecretKind;
  isOwner: boolean;
  active: boolean;
  preferredLanguage: 'ar' | 'en' | null;
}

export const USERS_KEY = ['users'];

export function userDisplayName(user: Pick<User, 'username' | 'displayNameAr' | 'displayNameEn'>, language: Language): string {
  const [first, second] = language === 'ar' ? [user.displayNameAr, user.displayNameEn] : [user.displayNameEn, user.displayNameAr];
  return first || second || user.username;
}
