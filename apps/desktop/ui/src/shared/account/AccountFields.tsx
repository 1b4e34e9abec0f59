// The e-mail, password and (once asked for) one-time code fields of a cloud
// account, labelled by the caller: the account form and the join panel share
// them with their own texts.
import { useEffect, useRef, type ReactNode } from 'react';
import { INPUT_CLASS } from '../forms/FieldFrame';
import { PlainField } from '../forms/PlainField';
import { toWesternDigits } from '../../lib/format/digits';

export interface AccountFieldLabels {
  email: ReactNode;
  password: ReactNode;
  code: ReactNode;
  codeHint?: ReactNode;
}

export interface AccountFieldValues {
  email: string;
  password: string;
  code: string;
  codeShown: boolean;
  // Changes each time the account asked for the code (none: never).
  codeAsked?: number;
  setEmail(value: string): void;
  setPassword(value: string): void;
  setCode(value: string): void;
}

export function AccountFields({
  values,
  labels,
  disabled = false,
}: {
  values: AccountFieldValues;
  labels: AccountFieldLabels;
  disabled?: boolean;
}) {
  const codeInput = useRef<HTMLInputElement>(null);
  // Once the account asked for the code, the code field takes the focus and
  // comes into view (in a short window it may lie under the dialog's edge).
  useEffect(() => {
    if (!values.codeAsked || disabled) return;
    const input = codeInput.current;
    input?.focus();
    input?.scrollIntoView?.({ block: 'center' });
  }, [values.codeAsked, disabled]);
  return (
    <div className="flex flex-col gap-3" data-account-fields="">
      <PlainField label={labels.email}>
        {(id) => (
          <input
            id={id}
            type="email"
            dir="ltr"
            autoComplete="off"
            spellCheck={false}
            className={INPUT_CLASS}
            value={values.email}
            disabled={disabled}
            onChange={(event) => values.setEmail(event.target.value)}
          />
        )}
      </PlainField>
      <PlainField label={labels.password}>
        {(id) => (
          <input
            id={id}
            type="password"
            autoComplete="off"
            className={INPUT_CLASS}
            value={values.password}
            disabled={disabled}
            onChange={(event) => values.setPassword(event.target.value)}
          />
        )}
      </PlainField>
      {values.codeShown && (
        <PlainField label={labels.code} hint={labels.codeHint}>
          {(id, hintId) => (
            <input
              ref={codeInput}
              id={id}
              type="text"
              dir="ltr"
              inputMode="numeric"
              maxLength={8}
              autoComplete="off"
              spellCheck={false}
              aria-describedby={hintId}
              className={`${INPUT_CLASS} font-mono tracking-widest`}
              value={values.code}
              disabled={disabled}
              onChange={(event) => values.setCode(toWesternDigits(event.target.value))}
            />
          )}
        </PlainField>
      )}
    </div>
  );
}
