// Leaving the clinic: an owner's PIN or password, or the clinic's recovery
// code, proves the right to do it; the device then leaves its marker and the
// program restarts, setting the clinic's data aside before it opens anything.
import { useId, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { codeToSend } from '../../shared/forms/schemas/fragments';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import type { LoginChoice } from './login_choices';
import { CODE_INPUT_CLASS, RECOVERY_CODE_PLACEHOLDER } from './OwnerResetDialog';
import { CurrentSecretField } from './CurrentSecretField';
import { useRetryCountdown } from './retry_countdown';

type Proof = 'secret' | 'code';

function LeaveForm({ choices, onClose }: { choices: LoginChoice[]; onClose: () => void }) {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const formId = useId();
  const ids = { user: useId(), code: useId() };
  const [proof, setProof] = useState<Proof>('secret');
  const [username, setUsername] = useState(choices[0]?.username ?? '');
  const [secret, setSecret] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const retry = useRetryCountdown();
  const clinic = data ? bilingual(data.orgNameAr, data.orgNameEn) : '';
  const given = proof === 'secret' ? username.trim() !== '' && secret !== '' : code.trim() !== '';

  const confirm = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !given || retry.waiting) return;
    setBusy(true);
    setError(null);
    try {
      if (proof === 'secret') await commands.signOutClinic(username, secret, null);
      else await commands.signOutClinic(null, null, codeToSend(code));
      // Ends this process and starts the program again; no answer comes back.
      await commands.appRestart();
    } catch (failure) {
      setError(retry.failed(failure) ? null : errorText(failure));
      setSecret('');
      setBusy(false);
    }
  };

  const switchProof = () => {
    setProof(proof === 'secret' ? 'code' : 'secret');
    setError(null);
  };

  return (
    <ModalDialog
      open
      busy={busy}
      onClose={onClose}
      title={t('auth.leaveClinicTitle')}
      footer={
        <DialogFooter
          formId={formId}
          busy={busy}
          onCancel={onClose}
          danger
          submitLabel={t('auth.leaveClinicConfirm')}
          submitDisabled={!given || retry.waiting}
        />
      }
    >
      <form
        autoComplete="off"
        id={formId}
        noValidate
        onSubmit={(event) => void confirm(event)}
        className="flex flex-col gap-4"
      >
        <p className="text-slate-700">{t('auth.leaveClinicBody', { clinic })}</p>
        <p className="text-sm text-slate-600">{t('auth.leaveClinicKept')}</p>
        <p className="text-sm font-medium text-slate-800">{t('auth.leaveClinicProof')}</p>
        {proof === 'secret' ? (
          <>
            <div className="flex flex-col gap-1">
              <label htmlFor={ids.user} className="text-sm font-medium text-slate-700">
                {t('auth.leaveClinicOwner')}
              </label>
              {choices.length > 0 ? (
                <select
                  id={ids.user}
                  value={username}
                  onChange={(event) => setUsername(event.target.value)}
                  className={INPUT_CLASS}
                >
                  {choices.map((choice) => (
                    <option key={choice.username} value={choice.username}>
                      {bilingual(choice.displayNameAr, choice.displayNameEn) || choice.username}
                    </option>
                  ))}
                </select>
              ) : (
                <input
                  id={ids.user}
                  dir="ltr"
                  autoComplete="off"
                  value={username}
                  onChange={(event) => setUsername(event.target.value)}
                  className={INPUT_CLASS}
                />
              )}
            </div>
            <CurrentSecretField label={t('auth.leaveClinicOwnerSecret')} value={secret} onChange={setSecret} />
          </>
        ) : (
          <div className="flex flex-col gap-1">
            <label htmlFor={ids.code} className="text-sm font-medium text-slate-700">
              {t('ownerReset.code')}
            </label>
            <input
              id={ids.code}
              dir="ltr"
              autoComplete="off"
              spellCheck={false}
              autoFocus
              placeholder={RECOVERY_CODE_PLACEHOLDER}
              value={code}
              onChange={(event) => setCode(event.target.value)}
              className={`${INPUT_CLASS} ${CODE_INPUT_CLASS}`}
            />
          </div>
        )}
        {(retry.waiting || error) && <Callout tone="danger">{retry.waiting ? retry.text : error}</Callout>}
        <div>
          <Button variant="link" disabled={busy} onClick={switchProof}>
            {t(proof === 'secret' ? 'account.useCode' : 'auth.leaveClinicUseSecret')}
          </Button>
        </div>
      </form>
    </ModalDialog>
  );
}

// The form lives only while the dialog is open, so closing it forgets every
// typed value.
export function LeaveClinicDialog({
  open,
  choices,
  onClose,
}: {
  open: boolean;
  choices: LoginChoice[];
  onClose: () => void;
}) {
  return open ? <LeaveForm choices={choices} onClose={onClose} /> : null;
}
