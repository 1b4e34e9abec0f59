// An owner who forgot the PIN or password sets a new one with the clinic's
// recovery code, or by signing in to the clinic owner's cloud account, and
// is signed in at once. The forms live only while the dialog is open, so
// closing it forgets every typed value.
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SessionInfo } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useSession } from '../../lib/session/SessionProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { AccountForm } from '../../shared/account/AccountForm';
import { useAccountForm } from '../../shared/account/useAccountForm';
import { ownerResetAccountSchema, ownerResetSchema } from '../../shared/forms/schemas/auth';
import { codeToSend, secretToSend } from '../../shared/forms/schemas/fragments';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import type { LoginChoice } from './login_choices';
import { SecretFields, type SecretKind } from './SecretFields';

export const RECOVERY_CODE_PLACEHOLDER = 'XXXX-XXXX-XXXX-XXXX-XXXX-XXXX';
export const CODE_INPUT_CLASS = 'font-mono uppercase tracking-widest';

interface ResetValues {
  username: string;
  recoveryCode: string;
  secretKind: SecretKind;
  secret: string;
  secretConfirm: string;
}

function ResetForm({ choices, onClose }: { choices: LoginChoice[]; onClose: () => void }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const { signedIn } = useSession();
  const formId = useId();
  const [path, setPath] = useState<'code' | 'account'>('code');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const account = useAccountForm();
  // The account path checks everything but the recovery code before sending;
  // the form's values stay the same.
  const schema = (path === 'code' ? ownerResetSchema : ownerResetAccountSchema) as typeof ownerResetSchema;
  const form = useSchemaForm(schema, {
    username: choices[0]?.username ?? '',
    recoveryCode: '',
    secretKind: 'pin',
    secret: '',
    secretConfirm: '',
  });

  const submitWithAccount = async (values: ResetValues) => {
    setError(null);
    const answer = await account.run((credentials) =>
      commands.resetOwnerSecretAccount<SessionInfo>(
        values.username,
        credentials.email,
        credentials.password,
        credentials.code,
        values.secretKind,
        secretToSend(values.secretKind, values.secret),
      ),
    );
    if (answer.ok) signedIn(answer.value);
  };

  const submit = async () => {
    const values = form.getValues() as ResetValues;
    if (path === 'account') return submitWithAccount(values);
    setError(null);
    setBusy(true);
    try {
      const session = await commands.resetOwnerSecret<SessionInfo>(
        values.username,
        codeToSend(values.recoveryCode),
        values.secretKind,
        secretToSend(values.secretKind, values.secret),
      );
      signedIn(session);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const working = busy || account.busy;
  const shownError = path === 'account' ? (error ?? account.error) : error;
  const cancel = () => {
    form.reset();
    account.reset();
    setPath('code');
    onClose();
  };
  const switchPath = () => {
    setError(null);
    setPath(path === 'code' ? 'account' : 'code');
  };

  return (
    <ModalDialog
      open
      busy={working}
      onClose={cancel}
      widthClass="w-[min(40rem,calc(100vw-2rem))]"
      title={t('ownerReset.title')}
      footerNotice={shownError && <Callout tone="danger">{shownError}</Callout>}
      footer={
        <DialogFooter
          formId={formId}
          busy={working}
          onCancel={cancel}
          submitLabel={t('ownerReset.submit')}
          submitDisabled={path === 'account' && !account.ready}
        />
      }
    >
      <SchemaForm id={formId} form={form} onValid={() => void submit()} className="flex flex-col gap-4">
        <p className="text-slate-600">{t(path === 'code' ? 'ownerReset.intro' : 'ownerReset.accountIntro')}</p>
        <SelectField
          name="username"
          label={t('auth.username')}
          options={choices.map((choice) => ({
            value: choice.username,
            label: bilingual(choice.displayNameAr, choice.displayNameEn) || choice.username,
          }))}
        />
        {path === 'code' ? (
          <TextField
            name="recoveryCode"
            dir="ltr"
            spellCheck={false}
            placeholder={RECOVERY_CODE_PLACEHOLDER}
            inputClassName={CODE_INPUT_CLASS}
            label={t('ownerReset.code')}
          />
        ) : (
          <AccountForm form={account} />
        )}
        <SecretFields secretLabelKey="auth.newSecret" />
        <div>
          <Button variant="link" onClick={switchPath} disabled={working}>
            {t(path === 'code' ? 'account.use' : 'account.useCode')}
          </Button>
        </div>
      </SchemaForm>
    </ModalDialog>
  );
}

export function OwnerResetDialog({
  open,
  choices,
  onClose,
}: {
  open: boolean;
  choices: LoginChoice[];
  onClose: () => void;
}) {
  return open ? <ResetForm choices={choices} onClose={onClose} /> : null;
}
