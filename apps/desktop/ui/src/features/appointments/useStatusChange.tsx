// Status changes of an appointment with their messages, and the dialog that
// asks for the reason a cancellation needs. The waiting room and the
// doctor's day use it too.
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { useInvalidateAppointments, type AppointmentStatus } from '../../shared/appointments/appointment_parts';

export function useStatusChange(after?: () => void) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const [busy, setBusy] = useState(false);
  const [cancelling, setCancelling] = useState<string | null>(null);
  const [reason, setReason] = useState('');
  const formId = `${useId()}-cancel`;

  const change = async (id: string, status: AppointmentStatus, why?: string) => {
    if (status === 'cancelled' && !why) {
      setReason('');
      setCancelling(id);
      return;
    }
    setBusy(true);
    try {
      await commands.appointmentSetStatus(id, status, why ?? null);
      await invalidate();
      notify(t(`appt.changed.${status}`));
      after?.();
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  const undo = async (id: string) => {
    setBusy(true);
    try {
      const restored = await commands.appointmentUndoStatus<AppointmentStatus>(id);
      await invalidate();
      notify(t('appt.undone', { status: t(`appt.status.${restored}`) }));
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  const trimmed = reason.trim();
  const confirmCancel = () => {
    if (!cancelling || trimmed === '' || busy) return;
    const id = cancelling;
    setCancelling(null);
    void change(id, 'cancelled', trimmed);
  };
  // A form, so that Enter in the reason confirms as the button does.
  const dialog = cancelling ? (
    <ModalDialog
      open
      title={t('appt.cancelTitle')}
      onClose={() => setCancelling(null)}
      footer={
        <DialogFooter
          formId={formId}
          danger
          onCancel={() => setCancelling(null)}
          cancelLabel={t('common.back')}
          submitLabel={t('appt.cancelConfirm')}
          submitDisabled={trimmed === '' || busy}
        />
      }
    >
      <form
        autoComplete="off"
        id={formId}
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          confirmCancel();
        }}
      >
        <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
          {t('appt.cancelReason')}
          <input
            autoComplete="off"
            autoFocus
            className={INPUT_CLASS}
            placeholder={t('appt.cancelReasonPlaceholder')}
            value={reason}
            onChange={(event) => setReason(event.target.value)}
          />
        </label>
      </form>
    </ModalDialog>
  ) : null;

  return { change, undo, busy, dialog };
}
