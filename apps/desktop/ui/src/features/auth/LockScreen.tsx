// The locked session: the signed-in user proves the secret again, or leaves
// through "switch user" (a sign-out back to the sign-in screen).
import { Lock } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { SessionInfo } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useDocumentTitle } from '../../lib/routing/screen_title';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useSession, useSignedInUser } from '../../lib/session/SessionProvider';
import { secretToSend } from '../../shared/forms/schemas/plain';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { toAppError } from '../../lib/client/app_error';
import { CurrentSecretField } from './CurrentSecretField';
import { useRetryCountdown } from './retry_countdown';

export function LockScreen() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const user = useSignedInUser();
  const { signedIn, logout, windowReopened } = useSession();
  const [secret, setSecret] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const retry = useRetryCountdown();
  const name = bilingual(user.displayNameAr, user.displayNameEn) || user.username;
  // Titled as the sign-in screen is: the screen left behind the lock, which
  // may have named a patient, is not in the window's title either.
  useDocumentTitle(t('auth.locked'), t('app.name'));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || secret === '' || retry.waiting) return;
    setError(null);
    setBusy(true);
    try {
      // A PIN is sent in Western digits; a password as typed.
      signedIn(await commands.unlock<SessionInfo>(secretToSend(user.secretKind, secret)));
    } catch (failure) {
      // Nobody chooses a user name here, so a wrong secret names only the secret.
      if (retry.failed(failure)) setError(null);
      else setError(toAppError(failure).code === 'bad_credentials' ? t('auth.wrongSecret') : errorText(failure));
      setSecret('');
      setBusy(false);
      field.current?.focus();
    }
  };

  return (
    <GateFrame>
      <section data-gate="lock">
        <div className="flex flex-col items-center text-center">
          <span className="inline-flex size-14 items-center justify-center rounded-full bg-sky-100 text-[#1f5f8b]">
            <Lock aria-hidden="true" className="size-7" />
          </span>
          <h1 className="mt-3 text-2xl font-semibold text-slate-900">{t('auth.locked')}</h1>
          <p className="mt-1 text-slate-600">{t('auth.lockedHint', { name })}</p>
        </div>
        {windowReopened && (
          <div className="mt-4">
            <Callout tone="warning">{t('auth.windowReopened')}</Callout>
          </div>
        )}
        <form
          autoComplete="off"
          noValidate
          onSubmit={(event) => void submit(event)}
          className="mt-6 flex flex-col gap-4"
        >
          <CurrentSecretField label={t('auth.secret')} value={secret} onChange={setSecret} inputRef={field} />
          {(retry.waiting || error) && <Callout tone="danger">{retry.waiting ? retry.text : error}</Callout>}
          <Button type="submit" large busy={busy} disabled={busy || secret === '' || retry.waiting}>
            {t('auth.unlock')}
          </Button>
        </form>
        <div className="mt-4 flex justify-center">
          <Button variant="link" onClick={() => void logout()}>
            {t('auth.switchUser')}
          </Button>
        </div>
      </section>
    </GateFrame>
  );
}
