// The dialog that adds or edits one manual alert of a patient.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { CheckboxField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { alertSchema } from '../../shared/forms/schemas/medical';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { alertsKey, SEVERITIES, type ManualAlert } from './alert_summary';

// `alert` null adds a new alert.
export function ManualAlertDialog({ patientId, alert, onClose }: { patientId: string; alert: ManualAlert | null; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const formId = useId();
  const form = useSchemaForm(
    alertSchema,
    alert ? { severity: alert.severity, text: alert.text, active: alert.active } : { severity: 'warning', text: '', active: true },
  );
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async (values: { severity: string; text: string; active: boolean }) => {
    setFailure(null);
    setSaving(true);
    try {
      await commands.alertSave(patientId, alert?.id ?? null, { severity: values.severity, text: values.text.trim(), active: values.active });
      await client.invalidateQueries({ queryKey: alertsKey(patientId) });
      onClose();
      notify(t('common.saved'));
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalDialog
      open
      title={alert ? t('alerts.edit') : t('alerts.add')}
      onClose={onClose}
      footer={<DialogFooter formId={formId} busy={saving} cancelWhileBusy onCancel={onClose} />}
    >
      <SchemaForm form={form} id={formId} onValid={(values) => void save(values)} className="flex flex-col gap-4">
        <TextField name="text" label={t('alerts.text')} autoFocus />
        <SelectField
          name="severity"
          label={t('alerts.severity')}
          options={SEVERITIES.map((severity) => ({ value: severity, label: t(`alerts.severities.${severity}`) }))}
        />
        <CheckboxField name="active" label={t('common.active')} />
        {failure && <Callout tone="danger">{failure}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
