// A new PIN or password: one's own, proven by the current one, or another
// user's, reset by the owner. Cancelling forgets what was typed.
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { useToast } from '../../lib/toast/ToastProvider';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { changeSecretSchema } from '../../shared/forms/schemas/admin';
import { secretToSend } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { CurrentSecretField, SecretFields, type SecretKind } from '../auth';

export function ChangeSecretDialog({
  open,
  onClose,
  userId,
  self,
  title,
  initialKind,
  whenOpenerGone,
}: {
  open: boolean;
  onClose: () => void;
  userId: string;
  self: boolean;
  title: string;
  initialKind: SecretKind;
  // The control that takes the focus back when the dialog's opener is gone (a menu's entry).
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const formId = useId();
  const start = { currentSecret: '', secretKind: initialKind, secret: '', secretConfirm: '' };
  const form = useSchemaForm(changeSecretSchema, start);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [current, setCurrent] = useState('');

  const close = () => {
    form.reset(start);
    setCurrent('');
    setError(null);
    onClose();
  };
  const save = async (values: { secretKind: SecretKind; secret: string }) => {
    setError(null);
    setBusy(true);
    try {
      await commands.usersSetSecret(
        userId,
        values.secretKind,
        secretToSend(values.secretKind, values.secret),
        self ? current : null,
      );
      notify(t('auth.secretChanged'), 'success');
      setBusy(false);
      close();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      busy={busy}
      onClose={close}
      title={title}
      whenOpenerGone={whenOpenerGone}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={close} />}
    >
      <SchemaForm
        id={formId}
        form={form}
        onValid={(values) => void save(values as never)}
        className="flex flex-col gap-4"
      >
        {self && <CurrentSecretField label={t('auth.currentSecret')} value={current} onChange={setCurrent} />}
        <SecretFields secretLabelKey="auth.newSecret" />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}

// The sidebar's "Change my PIN / password": the dialog for the signed-in user.
export function OwnSecretDialog({
  onClose,
  whenOpenerGone,
}: {
  onClose: () => void;
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const user = useSignedInUser();
  return (
    <ChangeSecretDialog
      open
      onClose={onClose}
      userId={user.id}
      self
      title={t('auth.changeSecret')}
      initialKind={user.secretKind}
      whenOpenerGone={whenOpenerGone}
    />
  );
}
