// The pieces of the forms that need no schema library: the plain "no key"
// message, the secret and code as they are sent, and the sign-in check. The
// screens before sign-in use these, so the first script carries no schemas.
import { toWesternDigits } from '../../../lib/format/digits';

export const NO_KEY = 'مطلوب / Required';

// The secret as it is sent: a PIN in Western digits, whichever digits the
// keyboard layout typed; a password exactly as typed.
export function secretToSend(kind: unknown, secret: string): string {
  return kind === 'pin' ? toWesternDigits(secret) : secret;
}

// A recovery code or one group of it as it is sent: digits typed on an Arabic
// or Persian layout become Western; the native side reads the rest.
export const codeToSend = (typed: string) => toWesternDigits(typed);

export interface SignInValues {
  username: string;
  secret: string;
}

// Both fields are needed (no key of their own); the values pass as typed.
export function signInErrors(values: Partial<SignInValues>): Partial<Record<keyof SignInValues, string>> {
  const errors: Partial<Record<keyof SignInValues, string>> = {};
  if (typeof values.username !== 'string' || values.username === '') errors.username = NO_KEY;
  if (typeof values.secret !== 'string' || values.secret === '') errors.secret = NO_KEY;
  return errors;
}
