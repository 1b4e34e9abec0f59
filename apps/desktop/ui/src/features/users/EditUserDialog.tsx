// Edits a user's display names, preferred language and active flag.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { CheckboxField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { userSchema } from '../../shared/forms/schemas/admin';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { USERS_KEY, type User } from './user_row';
import { showRefusalOnField } from '../../shared/forms/refused_field';

interface EditValues {
  displayNameAr: string;
  displayNameEn: string;
  preferredLanguage: '' | 'ar' | 'en';
  active: boolean;
}

const orNull = <T extends string>(text: T | '') => (text === '' ? null : text);

export function EditUserDialog({ user, onClose }: { user: User; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const formId = useId();
  const form = useSchemaForm(userSchema, {
    displayNameAr: user.displayNameAr ?? '',
    displayNameEn: user.displayNameEn ?? '',
    preferredLanguage: user.preferredLanguage ?? '',
    active: user.active,
  });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async (values: EditValues) => {
    setError(null);
    setBusy(true);
    try {
      await commands.usersUpdate(user.id, {
        displayNameAr: orNull(values.displayNameAr),
        displayNameEn: orNull(values.displayNameEn),
        preferredLanguage: orNull(values.preferredLanguage),
        active: values.active,
      });
      await queries.invalidateQueries({ queryKey: USERS_KEY });
      notify(t('common.saved'), 'success');
      onClose();
    } catch (failure) {
      if (!showRefusalOnField(form, failure)) setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      busy={busy}
      onClose={onClose}
      title={t('users.editTitle')}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <SchemaForm
        id={formId}
        form={form}
        onValid={(values) => void save(values as EditValues)}
        className="flex flex-col gap-4"
      >
        <Ltr className="text-slate-500">{user.username}</Ltr>
        <TextField name="displayNameAr" label={t('setup.displayNameAr')} dir="rtl" />
        <TextField name="displayNameEn" label={t('setup.displayNameEn')} dir="ltr" />
        <SelectField
          name="preferredLanguage"
          label={t('users.language')}
          options={[
            { value: '', label: t('users.noPreference') },
            { value: 'ar', label: t('lang.ar') },
            { value: 'en', label: t('lang.en') },
          ]}
        />
        <CheckboxField name="active" label={t('common.active')} />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
