// The state of the owner's cloud-account form: what was typed, whether the
// one-time code field shows, busy and the last error. The code field, once
// the account asked for a code, stays for good (until a reset).
import { useCallback, useState } from 'react';
import { toAppError } from '../../lib/client/app_error';
import { useErrorText } from '../../lib/i18n/hooks';
import { toWesternDigits } from '../../lib/format/digits';

// What a command receives: the e-mail trimmed, the password as typed, the
// code trimmed in Western digits (an Arabic or Persian keyboard types its
// own) or null when blank.
export interface AccountCredentials {
  email: string;
  password: string;
  code: string | null;
}

// A failure carries its code, so that a dialog can tell the failures that
// ask for the one-time code from the others.
export type AccountRun<T> = { ok: true; value: T } | { ok: false; code: string };

export interface AccountFormState {
  email: string;
  password: string;
  code: string;
  codeShown: boolean;
  // Counts the failures that asked for the code: each one moves the focus to
  // the code field.
  codeAsked: number;
  busy: boolean;
  error: string | null;
  ready: boolean;
  setEmail(value: string): void;
  setPassword(value: string): void;
  setCode(value: string): void;
  run<T>(action: (credentials: AccountCredentials) => Promise<T>): Promise<AccountRun<T>>;
  reset(): void;
}

// Failures after which the account needs its one-time code.
export const CODE_ASKED = new Set(['cloud_mfa_required', 'cloud_bad_totp']);

export function accountFormReady(email: string, password: string): boolean {
  return email.includes('@') && password !== '';
}

export function credentialsOf(email: string, password: string, code: string): AccountCredentials {
  const trimmedCode = toWesternDigits(code).trim();
  return { email: email.trim(), password, code: trimmedCode === '' ? null : trimmedCode };
}

// `textOf` gives a caller's own text for a code where the general one would
// mislead in its place (null or undefined: the general text).
export function useAccountForm(textOf?: (code: string) => string | null | undefined): AccountFormState {
  const errorText = useErrorText();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [codeShown, setCodeShown] = useState(false);
  const [codeAsked, setCodeAsked] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = useCallback(
    async <T>(action: (credentials: AccountCredentials) => Promise<T>): Promise<AccountRun<T>> => {
      setBusy(true);
      setError(null);
      try {
        return { ok: true, value: await action(credentialsOf(email, password, code)) };
      } catch (failure) {
        const failed = toAppError(failure).code;
        setError(textOf?.(failed) ?? errorText(failure));
        if (CODE_ASKED.has(failed)) {
          setCodeShown(true);
          setCodeAsked((count) => count + 1);
        }
        return { ok: false, code: failed };
      } finally {
        setBusy(false);
      }
    },
    [email, password, code, errorText, textOf],
  );

  const reset = useCallback(() => {
    setEmail('');
    setPassword('');
    setCode('');
    setCodeShown(false);
    setError(null);
  }, []);

  return {
    email,
    password,
    code,
    codeShown,
    codeAsked,
    busy,
    error,
    ready: accountFormReady(email, password),
    setEmail,
    setPassword,
    setCode,
    run,
    reset,
  };
}
