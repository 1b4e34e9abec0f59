// Two-step sign-in of the owner's cloud account, inside the security card.
// Nothing is fetched for it: the state is known once the owner checks it,
// and it, a running enrolment and the credentials that enrolment needs for
// its confirmation live only as long as the screen is shown.
import { useId, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { AppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { toWesternDigits } from '../../lib/format/digits';
import { OwnerAccountDialog } from '../../shared/account/OwnerAccountDialog';
import type { AccountCredentials } from '../../shared/account/useAccountForm';
import { Button } from '../../shared/ui/Button';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { Callout } from '../../shared/ui/Callout';

export interface Enrolment {
  factorId: string;
  secret: string;
  uri: string;
}

type Action = 'check' | 'enable' | 'disable';

const ACTION_LABEL: Record<Action, string> = {
  check: 'security.mfaCheck',
  enable: 'security.mfaEnable',
  disable: 'security.mfaDisable',
};

// The first code is typed from the app: at least 6 characters once trimmed.
export function canConfirmEnrolment(code: string, haveCredentials: boolean, busy: boolean): boolean {
  return !busy && haveCredentials && code.trim().length >= 6;
}

export function TwoStepSection() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const codeId = useId();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Action | null>(null);
  const [enrolment, setEnrolment] = useState<Enrolment | null>(null);
  const [kept, setKept] = useState<{ email: string; password: string } | null>(null);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The enrolment form goes once confirmed; its place is the section's title.
  const title = useRef<HTMLHeadingElement>(null);
  const focusNext = useFocusAfter(enrolment);

  const run = async (action: Action, c: AccountCredentials) => {
    if (action === 'check') {
      const answer = await commands.mfaState<{ enabled: boolean }>(c.email, c.password);
      setEnabled(answer.enabled === true);
      return;
    }
    if (action === 'enable') {
      setDone(null);
      const started = await commands.mfaEnrollStart<Enrolment>(c.email, c.password);
      setEnrolment(started);
      setKept({ email: c.email, password: c.password });
      setCode('');
      setError(null);
      return;
    }
    // Two-step sign-in is on, so turning it off always takes a code: the
    // dialog asks for it rather than sending none to be refused.
    if (!c.code) throw new AppError('cloud_mfa_required', 'cloud_mfa_required');
    await commands.mfaDisable(c.email, c.password, c.code);
    setEnabled(false);
    setDone(t('security.mfaOffDone'));
  };

  const confirm = async (event: FormEvent) => {
    event.preventDefault();
    if (!enrolment || !kept || !canConfirmEnrolment(code, true, busy)) return;
    setBusy(true);
    setError(null);
    try {
      await commands.mfaEnrollConfirm(kept.email, kept.password, enrolment.factorId, toWesternDigits(code).trim());
      focusNext(() => title.current);
      setEnrolment(null);
      setKept(null);
      setCode('');
      setEnabled(true);
      setDone(t('security.mfaDone'));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="flex flex-col gap-3 border-t border-slate-200 pt-4" aria-labelledby={`${codeId}-title`}>
      <h3 id={`${codeId}-title`} ref={title} tabIndex={-1} className="text-base font-semibold">
        {t('security.mfaTitle')}
      </h3>
      <p className="text-sm text-slate-600">{t('security.mfaHint')}</p>
      {enabled !== null && (
        <Callout tone={enabled ? 'success' : 'info'}>{enabled ? t('security.mfaOn') : t('security.mfaOff')}</Callout>
      )}
      {done !== null && <Callout tone="success">{done}</Callout>}
      {enrolment === null ? (
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" onClick={() => setDialog('check')}>
            {t('security.mfaCheck')}
          </Button>
          {enabled === false && <Button onClick={() => setDialog('enable')}>{t('security.mfaEnable')}</Button>}
          {enabled === true && (
            <Button variant="secondary" onClick={() => setDialog('disable')}>
              {t('security.mfaDisable')}
            </Button>
          )}
        </div>
      ) : (
        <form
          autoComplete="off"
          className="flex flex-col gap-3 rounded-lg border border-slate-300 p-4"
          onSubmit={(event) => void confirm(event)}
          noValidate
        >
          <p className="text-sm text-slate-700">{t('security.mfaScan')}</p>
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium text-slate-700">{t('security.mfaSecret')}</span>
            <span
              dir="ltr"
              data-testid="mfa-secret"
              className="select-all break-all text-start font-mono text-xl tracking-[0.25em] text-slate-900"
            >
              {enrolment.secret}
            </span>
            <span dir="ltr" className="break-all text-start text-xs text-slate-600">
              {enrolment.uri}
            </span>
          </div>
          <div className="flex flex-col gap-1">
            <label htmlFor={codeId} className="text-sm font-medium text-slate-700">
              {t('security.mfaEnterCode')}
            </label>
            <input
              id={codeId}
              dir="ltr"
              inputMode="numeric"
              autoComplete="off"
              maxLength={8}
              value={code}
              disabled={busy}
              onChange={(event) => setCode(toWesternDigits(event.target.value))}
              className={`${INPUT_CLASS} max-w-48 font-mono text-lg tracking-[0.3em]`}
            />
          </div>
          {error !== null && <Callout tone="danger">{error}</Callout>}
          <div>
            <Button type="submit" busy={busy} disabled={!canConfirmEnrolment(code, kept !== null, busy)}>
              {t('security.mfaConfirm')}
            </Button>
          </div>
        </form>
      )}
      {(['check', 'enable', 'disable'] as const).map((action) => (
        <OwnerAccountDialog
          key={action}
          open={dialog === action}
          title={t('security.mfaTitle')}
          intro={t('account.introAccountOnly')}
          confirmLabel={t(ACTION_LABEL[action])}
          onRun={(c) => run(action, c)}
          onClose={() => setDialog(null)}
          // Turning on replaces the buttons with the first code's field;
          // turning off replaces its button with "Turn on".
          whenOpenerGone={() => document.getElementById(codeId) ?? title.current}
        />
      ))}
    </section>
  );
}
