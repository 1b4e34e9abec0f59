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

export type AccountRun<T> = { ok: true; value: T } | { ok: false };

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

export function useAccountForm(): AccountFormState {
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
        setError(errorText(failure));
        if (CODE_ASKED.has(toAppError(failure).code)) {
          setCodeShown(true);
          setCodeAsked((count) => count + 1);
        }
        return { ok: false };
      } finally {
        setBusy(false);
      }
    },
    [email, password, code, errorText],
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
