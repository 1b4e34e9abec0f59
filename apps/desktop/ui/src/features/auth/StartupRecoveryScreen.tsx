// Shown when the database key could not be unsealed at start: the reason,
// and, when the database's recovery file is there, the recovery-code form
// and the owner's account, either of which opens the database again; and,
// whether or not the file is there, a backup of this data folder, opened
// with the recovery code, which replaces the database after a restart.
import { useQueryClient } from '@tanstack/react-query';
import { KeyRound } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY, type StartupState } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useErrorText } from '../../lib/i18n/hooks';
import { AccountForm } from '../../shared/account/AccountForm';
import { useAccountForm } from '../../shared/account/useAccountForm';
import { useFormat } from '../../shared/format/useFormat';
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
        spellCheck={false}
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

// The same recovery with the clinic owner's cloud account: the key released
// from escrow opens the database.
function AccountSection() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const account = useAccountForm();

  const open = async () => {
    const answer = await account.run((credentials) =>
      commands.vaultRecoverOwner(credentials.email, credentials.password, credentials.code),
    );
    if (answer.ok) await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  };

  return (
    <form
      autoComplete="off"
      className="mt-6 flex flex-col gap-4 border-t border-slate-200 pt-5"
      data-section="vault-account"
      onSubmit={(event) => {
        event.preventDefault();
        if (account.ready && !account.busy) void open();
      }}
    >
      <h2 className="font-semibold text-slate-900">{t('vault.accountTitle')}</h2>
      <p className="text-sm text-slate-600">{t('account.intro')}</p>
      <AccountForm form={account} />
      {account.error && <Callout tone="danger">{account.error}</Callout>}
      <Button type="submit" variant="secondary" busy={account.busy} disabled={account.busy || !account.ready}>
        {t('vault.accountOpen')}
      </Button>
    </form>
  );
}

interface FolderBackup {
  file: string;
  modifiedAt: number;
  sizeBytes: number;
}

// The data folder's backups, newest first; none when they cannot be listed.
function useFolderBackups(): FolderBackup[] {
  const [backups, setBackups] = useState<FolderBackup[]>([]);
  useEffect(() => {
    let live = true;
    commands.vaultBackups<FolderBackup[]>().then(
      (list) => live && setBackups(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return backups;
}

// A backup of this data folder in place of the database: chosen from the
// list, opened with the recovery code, applied by the restart.
function BackupSection({ backups }: { backups: FolderBackup[] }) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const form = useSchemaForm(vaultRecoverySchema, { recoveryCode: '' });
  const [chosen, setChosen] = useState(backups[0].file);
  const [busy, setBusy] = useState(false);
  const [restarting, setRestarting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async ({ recoveryCode }: { recoveryCode: string }) => {
    setError(null);
    setBusy(true);
    try {
      await commands.vaultRestoreBackup(chosen, codeToSend(recoveryCode));
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    setRestarting(true);
    // Ends this process; the next start puts the backup in place.
    await commands.appRestart();
  };

  return (
    <div className="mt-6 border-t border-slate-200 pt-5" data-section="vault-backup">
      <SchemaForm form={form} onValid={submit} className="flex flex-col gap-4">
        <h2 className="font-semibold text-slate-900">{t('vault.backupTitle')}</h2>
        <p className="text-sm text-slate-600">{t('vault.backupIntro')}</p>
        <fieldset className="flex flex-col gap-2">
          <legend className="sr-only">{t('vault.backupTitle')}</legend>
          {backups.map((backup) => (
            <label key={backup.file} className="flex items-center gap-2 text-sm text-slate-800">
              <input
                type="radio"
                name="vault-backup"
                value={backup.file}
                checked={chosen === backup.file}
                onChange={() => setChosen(backup.file)}
              />
              <span>{format.dateTime(backup.modifiedAt)}</span>
              <span dir="ltr" className="text-slate-500">
                {backup.file.slice(backup.file.lastIndexOf('/') + 1)}
              </span>
            </label>
          ))}
        </fieldset>
        <TextField
          name="recoveryCode"
          dir="ltr"
          spellCheck={false}
          placeholder={RECOVERY_CODE_PLACEHOLDER}
          inputClassName={CODE_INPUT_CLASS}
          label={t('vault.backupCode')}
        />
        {error && <Callout tone="danger">{error}</Callout>}
        {restarting && <Callout tone="success">{t('vault.backupRestarting')}</Callout>}
        <Button type="submit" variant="secondary" busy={busy || restarting} disabled={busy || restarting}>
          {t('vault.backupRestore')}
        </Button>
      </SchemaForm>
    </div>
  );
}

export function StartupRecoveryScreen({ startup }: { startup: StartupState }) {
  const { t } = useTranslation();
  const backups = useFolderBackups();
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
            <Callout tone="danger">{t(backups.length > 0 ? 'vault.noFileButBackups' : 'vault.noFile')}</Callout>
          </div>
        )}
        {backups.length > 0 && <BackupSection backups={backups} />}
      </section>
    </GateFrame>
  );
}
