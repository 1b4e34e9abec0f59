// Adds a user: a user name, display names and a first PIN or password.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { newUserSchema } from '../../shared/forms/schemas/admin';
import { secretToSend } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { SecretFields, type SecretKind } from '../auth';
import { USERS_KEY } from './user_row';
import { showRefusalOnField } from '../../shared/forms/refused_field';

const START = {
  username: '',
  displayNameAr: '',
  displayNameEn: '',
  secretKind: 'pin' as SecretKind,
  secret: '',
  secretConfirm: '',
};
const orNull = (text: string) => (text === '' ? null : text);

export function NewUserDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const formId = useId();
  const form = useSchemaForm(newUserSchema, START);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const close = () => {
    form.reset(START);
    setError(null);
    onClose();
  };
  const add = async (values: typeof START) => {
    setError(null);
    setBusy(true);
    try {
      await commands.usersCreate({
        username: values.username,
        displayNameAr: orNull(values.displayNameAr),
        displayNameEn: orNull(values.displayNameEn),
        secretKind: values.secretKind,
        secret: secretToSend(values.secretKind, values.secret),
        preferredLanguage: null,
      });
      await queries.invalidateQueries({ queryKey: USERS_KEY });
      notify(t('users.created'), 'success');
      setBusy(false);
      close();
    } catch (failure) {
      if (!showRefusalOnField(form, failure)) setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      busy={busy}
      onClose={close}
      widthClass="w-[min(40rem,calc(100vw-2rem))]"
      title={t('users.addTitle')}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={close} submitLabel={t('common.add')} />}
    >
      <SchemaForm
        id={formId}
        form={form}
        onValid={(values) => void add(values as typeof START)}
        className="flex flex-col gap-4"
      >
        <TextField
          name="username"
          label={t('setup.username')}
          hint={t('setup.usernameHint')}
          dir="ltr"
          spellCheck={false}
          autoFocus
        />
        <div className="grid gap-4 sm:grid-cols-2">
          <TextField name="displayNameAr" label={t('setup.displayNameAr')} dir="rtl" />
          <TextField name="displayNameEn" label={t('setup.displayNameEn')} dir="ltr" />
        </div>
        <SecretFields secretLabelKey="setup.secret" />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
