// Shown when the database key could not be unsealed at start: the reason,
// and, when the database's recovery file is there, the recovery-code form
// that opens the database again.
import { useQueryClient } from '@tanstack/react-query';
import { KeyRound } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY, type StartupState } from '../../app/bootstrap';
import { commands } from '../../app/client/command_client';
import { GateFrame } from '../../app/gates/GateFrame';
import { useErrorText } from '../../app/i18n/hooks';
import { TextField } from '../../shared/forms/fields';
import { vaultRecoverySchema } from '../../shared/forms/schemas/auth';
import { codeToSend } from '../../shared/forms/schemas/fragments';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { CODE_INPUT_CLASS, RECOVERY_CODE_PLACEHOLDER } from './OwnerResetDialog';

const REASONS = new Set(['keyMissing', 'keyUnreadable', 'keyMismatch']);

// The text key of a key-store reason; an unknown reason reads as unreadable.
export function reasonKey(reason: string | undefined): string {
  return `vault.${reason && REASONS.has(reason) ? reason : 'keyUnreadable'}`;
}

function RecoveryCodeForm() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const client = useQueryClient();
  const form = useSchemaForm(vaultRecoverySchema, { recoveryCode: '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async ({ recoveryCode }: { recoveryCode: string }) => {
    setError(null);
    setBusy(true);
    try {
      await commands.vaultRecover(codeToSend(recoveryCode));
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  };

  return (
    <SchemaForm form={form} onValid={submit} className="mt-5 flex flex-col gap-4">
      <p className="text-slate-700">{t('vault.instructions')}</p>
      <TextField
        name="recoveryCode"
        dir="ltr"
        autoComplete="off"
        autoFocus
        placeholder={RECOVERY_CODE_PLACEHOLDER}
        inputClassName={CODE_INPUT_CLASS}
        label={t('vault.code')}
      />
      {error && <Callout tone="danger">{error}</Callout>}
      <Button type="submit" large busy={busy} disabled={busy}>
        {t(busy ? 'vault.opening' : 'vault.open')}
      </Button>
    </SchemaForm>
  );
}

function AccountSection() {
  const { t } = useTranslation();
  return (
    <div className="mt-6 border-t border-slate-200 pt-5">
      <h2 className="font-semibold text-slate-900">{t('vault.accountTitle')}</h2>
      <p className="mt-1 text-sm text-slate-500">{t('account.notAvailable')}</p>
      <Button variant="secondary" className="mt-3" disabled>
        {t('vault.accountOpen')}
      </Button>
    </div>
  );
}

export function StartupRecoveryScreen({ startup }: { startup: StartupState }) {
  const { t } = useTranslation();
  return (
    <GateFrame>
      <section data-gate="startup-recovery">
        <div className="flex items-center gap-3">
          <span className="inline-flex size-12 shrink-0 items-center justify-center rounded-full bg-sky-100 text-[#1f5f8b]">
            <KeyRound aria-hidden="true" className="size-6" />
          </span>
          <h1 className="text-2xl font-semibold text-slate-900">{t('vault.title')}</h1>
        </div>
        <p className="mt-4 text-slate-700">{t(reasonKey(startup.reason))}</p>
        {startup.hasRecoveryFile ? (
          <>
            <RecoveryCodeForm />
            <AccountSection />
          </>
        ) : (
          <div className="mt-5">
            <Callout tone="danger">{t('vault.noFile')}</Callout>
          </div>
        )}
      </section>
    </GateFrame>
  );
}
