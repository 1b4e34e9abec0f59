// Sign-in with a user name (chosen from this device's people, or typed when
// none are offered) and a PIN or password. A failure shows its text and
// empties the secret, keeping the chosen user. The two fields are kept in the
// screen's own state: the first screen carries no form library.
import { useQueryClient } from '@tanstack/react-query';
import { Suspense, useEffect, useId, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap, type SessionInfo } from '../../lib/session/bootstrap';
import { prefetchFirstQueries } from '../../lib/cache/first_queries';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { lazyWithTexts } from '../../lib/i18n/lazy_with_texts';
import { useSession } from '../../lib/session/SessionProvider';
import { useDocumentTitle } from '../../lib/routing/screen_title';
import { FieldBox, INPUT_CLASS } from '../../shared/forms/FieldBox';
import { signInErrors, type SignInValues } from '../../shared/forms/schemas/plain';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { choicesIn, LOGIN_CHOICES_KEY, loginChoicesQuery, useLoginChoices } from './login_choices';
import { useRetryCountdown } from './retry_countdown';

// Both dialogs are rare: fetched when first opened, with their forms' schemas
// and the texts past sign-in (the owner's cloud account and its errors).
const OwnerResetDialog = lazyWithTexts(() => import('./OwnerResetDialog'), 'OwnerResetDialog');
const LeaveClinicDialog = lazyWithTexts(() => import('./LeaveClinicDialog'), 'LeaveClinicDialog');

// Resolves once the code of the screens past sign-in, fetched ahead by the
// gate, is in (or has been waited for long enough), so that signing in draws
// the next screen in one step.
type CodeReady = () => Promise<void>;
const NOTHING_FETCHED_AHEAD: CodeReady = () => Promise.resolve();

export function SignInScreen({ codeReady = NOTHING_FETCHED_AHEAD }: { codeReady?: CodeReady }) {
  const { t } = useTranslation();
  // After a sign-out the window no longer names the screen that was left.
  useDocumentTitle(t('auth.title'), t('app.name'));
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const { signedIn } = useSession();
  const client = useQueryClient();
  const choices = useLoginChoices();
  // The first choice at once when the list is already in (it was fetched
  // before the screen replaced the one the program drew, which showed it chosen).
  const [values, setValues] = useState<SignInValues>(() => ({ username: choices[0]?.username ?? '', secret: '' }));
  // After a submission the checks follow the typing, so errors clear as the user types.
  const [checked, setChecked] = useState(false);
  const fieldErrors = checked ? signInErrors(values) : {};
  const userRef = useRef<HTMLInputElement & HTMLSelectElement>(null);
  const secretRef = useRef<HTMLInputElement>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<'reset' | 'leave' | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreId = useId();
  const retry = useRetryCountdown();

  // The first choice (an owner, when there is one) while nobody is chosen yet.
  useEffect(() => {
    if (choices.length > 0)
      setValues((current) => (current.username === '' ? { ...current, username: choices[0].username } : current));
  }, [choices]);

  // Sent before the list of people came (a quick PIN and Enter on a slow
  // computer): the user is the one the list preselects, not a missing name.
  const userOf = async (username: string): Promise<string> => {
    if (username !== '' || client.getQueryState(LOGIN_CHOICES_KEY)?.status !== 'pending') return username;
    setBusy(true);
    const list = choicesIn(await client.fetchQuery(loginChoicesQuery()).catch(() => []));
    return list[0]?.username ?? '';
  };

  // Merged into the form's current values, never a render's copy of them.
  const setField = (name: keyof SignInValues) => (event: ChangeEvent<HTMLInputElement | HTMLSelectElement>) => {
    const value = event.target.value;
    setValues((current) => ({ ...current, [name]: value }));
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const username = await userOf(values.username);
    const { secret } = values;
    const failing = signInErrors({ username, secret });
    if (username !== values.username) setValues((current) => ({ ...current, username }));
    setChecked(true);
    if (failing.username || failing.secret) {
      setBusy(false);
      (failing.username ? userRef : secretRef).current?.focus();
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const session = await commands.login<SessionInfo>(username, secret);
      // The first screen's answers travel while its code arrives and draws.
      if (!session.locked && data?.setupState === 'complete') prefetchFirstQueries(client);
      await codeReady();
      signedIn(session);
    } catch (failure) {
      setError(retry.failed(failure) ? null : errorText(failure));
      // A fresh start for the form: the emptied secret is not flagged as missing.
      setValues({ username, secret: '' });
      setChecked(false);
      secretRef.current?.focus();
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
        <form
          autoComplete="off"
          noValidate
          onSubmit={(event) => void submit(event)}
          className="mt-6 flex flex-col gap-4"
        >
          <FieldBox name="username" label={t('auth.username')} error={fieldErrors.username}>
            {(control) =>
              choices.length > 0 ? (
                <select
                  {...control}
                  ref={userRef}
                  value={values.username}
                  onChange={setField('username')}
                  className={INPUT_CLASS}
                >
                  {choices.map((choice) => {
                    const name = bilingual(choice.displayNameAr, choice.displayNameEn);
                    return (
                      <option key={choice.username} value={choice.username}>
                        {name ? `${name} (${choice.username})` : choice.username}
                      </option>
                    );
                  })}
                </select>
              ) : (
                <input
                  {...control}
                  ref={userRef}
                  type="text"
                  dir="ltr"
                  autoComplete="off"
                  value={values.username}
                  onChange={setField('username')}
                  className={INPUT_CLASS}
                />
              )
            }
          </FieldBox>
          <FieldBox name="secret" label={t('auth.secret')} error={fieldErrors.secret}>
            {(control) => (
              <input
                {...control}
                ref={secretRef}
                type="password"
                dir="ltr"
                autoComplete="off"
                autoFocus
                value={values.secret}
                onChange={setField('secret')}
                className={INPUT_CLASS}
              />
            )}
          </FieldBox>
          {(retry.waiting || error) && <Callout tone="danger">{retry.waiting ? retry.text : error}</Callout>}
          <Button type="submit" large busy={busy} disabled={busy || retry.waiting}>
            {t(busy ? 'auth.signingIn' : 'auth.signIn')}
          </Button>
        </form>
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
      <Suspense fallback={null}>
        {dialog === 'reset' && <OwnerResetDialog open choices={choices} onClose={() => setDialog(null)} />}
        {dialog === 'leave' && <LeaveClinicDialog open choices={choices} onClose={() => setDialog(null)} />}
      </Suspense>
    </GateFrame>
  );
}
