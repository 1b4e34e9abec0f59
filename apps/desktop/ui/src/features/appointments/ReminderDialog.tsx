// The WhatsApp reminder: the message in the chosen language, where it goes,
// and the button that opens the chat with it ready.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { errorText as errorTextOf, useErrorText, useLanguage } from '../../lib/i18n/hooks';
import type { Language } from '../../lib/i18n/types';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { Spinner } from '../../shared/ui/Spinner';
import { reminderQuery } from './queries';
import { useInvalidateAppointments, type AppointmentRow } from '../../shared/appointments/appointment_parts';

export function ReminderDialog({ appointment, onClose }: { appointment: AppointmentRow; onClose: () => void }) {
  const { t } = useTranslation();
  const format = useFormat();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const [lang, setLang] = useState<Language>(useLanguage());
  const [sending, setSending] = useState(false);
  const reminder = useQuery(reminderQuery(appointment.id, lang));
  const send = async () => {
    setSending(true);
    try {
      await commands.appointmentSendReminder(appointment.id, lang);
      await invalidate();
      notify(t('appt.reminderOpened'));
      onClose();
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setSending(false);
    }
  };
  const answer = reminder.data;
  return (
    <ModalDialog
      open
      title={t('appt.sendReminder')}
      onClose={onClose}
      busy={sending}
      footer={<DialogFooter busy={sending} cancelWhileBusy onCancel={onClose} onSubmit={() => void send()} submitDisabled={!answer?.url} submitLabel={t('appt.openWhatsapp')} />}
    >
      <div className="flex flex-col gap-3">
        <fieldset className="flex gap-4 text-sm">
          <legend className="mb-1 font-medium text-slate-700">{t('appt.messageLanguage')}</legend>
          {(['ar', 'en'] as const).map((entry) => (
            <label key={entry} className="flex items-center gap-1.5">
              <input type="radio" name="reminder-lang" checked={lang === entry} onChange={() => setLang(entry)} />
              {entry === 'ar' ? 'العربية' : 'English'}
            </label>
          ))}
        </fieldset>
        {reminder.isPending ? (
          <Spinner />
        ) : reminder.isError ? (
          <Callout tone="danger">{errorTextOf(t, reminder.error)}</Callout>
        ) : (
          answer && (
            <>
              {answer.phone && (
                <p className="text-sm">
                  {t('appt.sendTo')} <Ltr>{answer.phone}</Ltr>
                </p>
              )}
              <p dir={lang === 'ar' ? 'rtl' : 'ltr'} className="whitespace-pre-line rounded-md border border-slate-200 bg-slate-50 p-3 text-sm">
                {answer.text}
              </p>
              {!answer.url && <Callout tone="warning">{t('appt.noPhone')}</Callout>}
              {appointment.reminderSentAt !== null && <p className="text-sm text-slate-600">{t('appt.reminderSentAt', { time: format.dateTime(appointment.reminderSentAt) })}</p>}
              <p className="text-xs text-slate-500">{t('appt.reminderHint')}</p>
            </>
          )
        )}
      </div>
    </ModalDialog>
  );
}
