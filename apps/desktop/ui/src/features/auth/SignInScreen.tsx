// Sign-in with a user name (chosen from this device's people, or typed when
// none are offered) and a PIN or password. A failure shows its text and
// empties the secret, keeping the chosen user.
import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap, type SessionInfo } from '../../app/bootstrap';
import { commands } from '../../app/client/command_client';
import { GateFrame } from '../../app/gates/GateFrame';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useSession } from '../../app/session/SessionProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { signInSchema } from '../../shared/forms/schemas/auth';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { LeaveClinicDialog } from './LeaveClinicDialog';
import { useLoginChoices } from './login_choices';
import { OwnerResetDialog } from './OwnerResetDialog';
import { useRetryCountdown } from './retry_countdown';

export function SignInScreen() {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const { signedIn } = useSession();
  const choices = useLoginChoices();
  const form = useSchemaForm(signInSchema, { username: '', secret: '' });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<'reset' | 'leave' | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreId = useId();
  const retry = useRetryCountdown();

  // The first choice (an owner, when there is one) while nobody is chosen yet.
  useEffect(() => {
    if (choices.length > 0 && form.getValues('username') === '') form.setValue('username', choices[0].username);
  }, [choices, form]);

  const submit = async ({ username, secret }: { username: string; secret: string }) => {
    setError(null);
    setBusy(true);
    try {
      const session = await commands.login<SessionInfo>(username, secret);
      signedIn(session);
    } catch (failure) {
      setError(retry.failed(failure) ? null : errorText(failure));
      // A fresh start for the form: the emptied secret is not flagged as missing.
      form.reset({ username, secret: '' }, { keepDefaultValues: true });
      form.setFocus('secret');
    } finally {
      setBusy(false);
    }
  };

  const clinic = data ? bilingual(data.orgNameAr, data.orgNameEn) : '';
  return (
    <GateFrame>
      <section data-gate="sign-in">
        <h1 className="text-2xl font-semibold text-slate-900">{t('auth.title')}</h1>
        <p className="mt-1 text-slate-600">{t('auth.subtitle', { clinic })}</p>
        <SchemaForm form={form} onValid={submit} className="mt-6 flex flex-col gap-4">
          {choices.length > 0 ? (
            <SelectField
              name="username"
              label={t('auth.username')}
              options={choices.map((choice) => {
                const name = bilingual(choice.displayNameAr, choice.displayNameEn);
                return { value: choice.username, label: name ? `${name} (${choice.username})` : choice.username };
              })}
            />
          ) : (
            <TextField name="username" dir="ltr" autoComplete="username" label={t('auth.username')} />
          )}
          <TextField name="secret" type="password" dir="ltr" autoComplete="current-password" autoFocus label={t('auth.secret')} />
          {(retry.waiting || error) && <Callout tone="danger">{retry.waiting ? retry.text : error}</Callout>}
          <Button type="submit" large busy={busy} disabled={busy || retry.waiting}>
            {t(busy ? 'auth.signingIn' : 'auth.signIn')}
          </Button>
        </SchemaForm>
        <div className="mt-4 flex flex-col items-start gap-2">
          <Button variant="link" onClick={() => setDialog('reset')}>
            {t('ownerReset.link')}
          </Button>
          {/* Leaving the clinic is rare and drastic: kept out of the way of signing in. */}
          <Button variant="link" aria-expanded={moreOpen} aria-controls={moreId} onClick={() => setMoreOpen(!moreOpen)}>
            {t('auth.moreOptions')}
          </Button>
          <div id={moreId} hidden={!moreOpen} className="ps-4">
            <Button variant="link" onClick={() => setDialog('leave')}>
              {t('auth.leaveClinic')}
            </Button>
          </div>
        </div>
      </section>
      <OwnerResetDialog open={dialog === 'reset'} choices={choices} onClose={() => setDialog(null)} />
      <LeaveClinicDialog open={dialog === 'leave'} choices={choices} onClose={() => setDialog(null)} />
    </GateFrame>
  );
}
