// Renaming an attachment: its title (required) and its notes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { attachmentDetailsSchema } from '../../shared/forms/schemas/patients';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { attachmentName, type Attachment } from './attachment';
import { showRefusalOnField } from '../../shared/forms/refused_field';

export function RenameDialog({
  attachment,
  onDone,
  onClose,
}: {
  attachment: Attachment;
  onDone: () => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const form = useSchemaForm(attachmentDetailsSchema, {
    title: attachmentName(attachment),
    notes: attachment.notes ?? '',
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const formId = `rename-${attachment.id}`;

  const save = async (values: { title: string; notes?: string | null }) => {
    setError(null);
    setBusy(true);
    try {
      const notes = (values.notes ?? '').trim();
      await commands.attachmentRename(attachment.id, values.title.trim(), notes === '' ? null : notes);
      await onDone();
    } catch (failure) {
      if (!showRefusalOnField(form, failure)) setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t('attachments.rename')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <SchemaForm
        form={form}
        onValid={(values) => save(values as { title: string; notes?: string | null })}
        id={formId}
        className="flex flex-col gap-3"
      >
        <TextField name="title" label={t('attachments.fileTitle')} autoFocus />
        <TextField name="notes" label={t('attachments.notes')} />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
