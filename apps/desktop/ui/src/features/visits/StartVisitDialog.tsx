// Starting a visit by hand: the doctor (the user's own record first) and the
// chief complaint; a refusal stays in the dialog.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useRefreshVisits } from '../../lib/cache/refresh_groups';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { visitSchema } from '../../shared/forms/schemas/clinical';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useDoctorForMe, visitInput } from './visit';
import { useDoctorOptions } from './VisitDetailsCard';

const FORM_ID = 'start-visit';

export function StartVisitDialog({ patientId, onClose }: { patientId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const notify = useToast();
  const errorText = useErrorText();
  const refreshVisits = useRefreshVisits();
  const options = useDoctorOptions();
  const mine = useDoctorForMe();
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(visitSchema, { doctorId: '', chiefComplaint: '' });
  const { setValue, getFieldState } = form;
  const known = options.some((option) => option.value === mine.data);
  useEffect(() => {
    if (mine.data && known && !getFieldState('doctorId').isDirty) setValue('doctorId', mine.data);
  }, [mine.data, known, setValue, getFieldState]);

  const submit = async (values: { doctorId?: string | null; chiefComplaint: string }) => {
    setFailure(null);
    let id: string;
    try {
      id = await commands.visitCreate<string>(patientId, visitInput({ doctorId: values.doctorId ?? '', chiefComplaint: values.chiefComplaint }));
    } catch (error) {
      setFailure(errorText(error));
      return;
    }
    await refreshVisits();
    notify(t('visits.started'), 'success');
    onClose();
    void navigate({ to: '/visits/$id', params: { id } });
  };

  const busy = form.formState.isSubmitting;
  return (
    <ModalDialog
      open
      title={t('visits.start')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={FORM_ID} busy={busy} onCancel={onClose} submitLabel={t('visits.start')} />}
    >
      <SchemaForm form={form} onValid={submit} id={FORM_ID} className="flex flex-col gap-3">
        <SelectField name="doctorId" label={t('visits.doctor')} options={options} />
        <TextField name="chiefComplaint" label={t('visits.complaint')} placeholder={t('visits.complaintPlaceholder')} dir="auto" autoFocus />
        {failure && <Callout tone="danger">{failure}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
