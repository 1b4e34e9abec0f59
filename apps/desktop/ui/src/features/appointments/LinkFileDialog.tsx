// Linking an appointment of a person without a file to a chosen patient file.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { PatientPicker } from './PatientPicker';
import { useInvalidateAppointments, type PatientRef } from '../../shared/appointments/appointment_parts';

export function LinkFileDialog({ appointmentId, onClose }: { appointmentId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const [patient, setPatient] = useState<PatientRef | null>(null);
  const [busy, setBusy] = useState(false);
  const link = async () => {
    if (!patient) return;
    setBusy(true);
    try {
      await commands.appointmentLinkPatient(appointmentId, patient.id);
      await invalidate();
      notify(t('appt.linked'));
      onClose();
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog
      open
      title={t('appt.linkFileTitle')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter busy={busy} cancelWhileBusy onCancel={onClose} onSubmit={() => void link()} submitDisabled={!patient} submitLabel={t('appt.link')} />}
    >
      <PatientPicker value={patient} onChange={setPatient} />
    </ModalDialog>
  );
}
