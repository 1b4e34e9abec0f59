// Seating a waiting person: the doctor and chair, written before the status
// change so that the visit it opens takes them.
import { Armchair } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import {
  useActiveCatalog,
  useAppointmentLabels,
  useInvalidateAppointments,
  type AppointmentRow,
} from '../../shared/appointments/appointment_parts';

export function SeatDialog({
  appointment,
  onClose,
  whenOpenerGone,
}: {
  appointment: AppointmentRow;
  onClose: () => void;
  // The control that takes the focus once the seated row has left the waiting list.
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const labels = useAppointmentLabels();
  const { doctors, chairs } = useActiveCatalog();
  const [doctorId, setDoctorId] = useState(appointment.doctorId ?? '');
  const [chairId, setChairId] = useState(appointment.chairId ?? '');
  const [busy, setBusy] = useState(false);
  // The command refuses it too; the dialog says so before anyone chooses a chair.
  const trashed = appointment.patientTrashed === true;

  const seat = async () => {
    setBusy(true);
    try {
      if (doctorId !== (appointment.doctorId ?? '') || chairId !== (appointment.chairId ?? '')) {
        await commands.appointmentAssign(appointment.id, doctorId, chairId === '' ? null : chairId);
      }
      await commands.appointmentSetStatus(appointment.id, 'in_chair', null);
      await invalidate();
      notify(t('appt.changed.in_chair'));
      onClose();
    } catch (failure) {
      notify(errorText(failure), 'error');
      await invalidate();
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t('queue.seatTitle', { name: labels.who(appointment) })}
      onClose={onClose}
      busy={busy}
      whenOpenerGone={whenOpenerGone}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button
            icon={<Armchair className="size-4" aria-hidden="true" />}
            disabled={doctorId === '' || busy || trashed}
            busy={busy}
            onClick={() => void seat()}
          >
            {t('appt.action.in_chair')}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {trashed && (
          <Callout tone="warning">
            <span data-trashed-file="" className="font-medium">
              {t('appt.fileInTrashNote')}
            </span>{' '}
            {t('errors.patient_in_trash')}
          </Callout>
        )}
        <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
          {t('appt.doctor')}
          <select
            className={INPUT_CLASS}
            aria-invalid={doctorId === ''}
            value={doctorId}
            onChange={(event) => setDoctorId(event.target.value)}
          >
            <option value="">{t('appt.chooseDoctor')}</option>
            {doctors.map((doctor) => (
              <option key={doctor.id} value={doctor.id}>
                {labels.name(doctor)}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
          {t('appt.chair')}
          <select className={INPUT_CLASS} value={chairId} onChange={(event) => setChairId(event.target.value)}>
            <option value="">{t('appt.noChair')}</option>
            {chairs.map((chair) => (
              <option key={chair.id} value={chair.id}>
                {labels.name(chair)}
              </option>
            ))}
          </select>
        </label>
      </div>
    </ModalDialog>
  );
}
