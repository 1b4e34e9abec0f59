// The medical alerts dialog that stops the user on opening a patient file
// with current alerts. It opens, or not, once from the first alerts it sees,
// cannot be dismissed, and closes only through its acknowledgement.
import { useQueryClient } from '@tanstack/react-query';
import { ShieldAlert } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { headingOf } from '../../shared/ui/focus_after';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { alertCount, alertsKey, usePatientAlerts, type AlertSeverity } from './alert_summary';

const BOX: Record<AlertSeverity, string> = {
  critical: 'border-red-300 bg-red-50 font-semibold text-red-800',
  warning: 'border-amber-300 bg-amber-50 text-slate-900',
  info: 'border-slate-200 text-slate-900',
};

// Mounted afresh (keyed by the patient id) for each patient page, and only
// for a file that is neither deleted nor merged.
export function AlertsAcknowledgeDialog({ patientId, patientName }: { patientId: string; patientName: string }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const { data } = usePatientAlerts(patientId);
  const [open, setOpen] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (data && open === null) setOpen(alertCount(data) > 0);
  }, [data, open]);
  if (!data || !open) return null;

  const acknowledge = async () => {
    setBusy(true);
    try {
      await commands.alertsAcknowledge(patientId);
      void client.invalidateQueries({ queryKey: alertsKey(patientId) });
      setOpen(false);
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={
        <span className="flex items-center gap-2 text-red-700">
          <ShieldAlert aria-hidden="true" className="size-5" />
          {t('alerts.modalTitle')}
        </span>
      }
      // Nothing but the button closes it.
      onClose={() => {}}
      widthClass="w-[min(36rem,calc(100vw-2rem))] border border-red-300"
      // Opened from another screen (a visit's alerts link), its opener has gone.
      whenOpenerGone={() => headingOf(document.querySelector<HTMLElement>('main'))}
      footer={
        <Button variant="danger" autoFocus disabled={busy} busy={busy} onClick={() => void acknowledge()}>
          {t('alerts.acknowledge')}
        </Button>
      }
    >
      <div className="flex flex-col gap-2" data-dialog="alerts-acknowledge">
        <p className="text-slate-700">{t('alerts.modalIntro', { name: patientName })}</p>
        {data.manual
          .filter((alert) => alert.active)
          .map((alert) => (
            <div key={alert.id} data-manual-alert={alert.severity} className={`rounded-md border p-2 ${BOX[alert.severity]}`}>
              {/* In the box's own colour, which reads on its tint; the colon keeps the label apart from the text when read aloud. */}
              <span className="me-2 text-xs font-semibold">{t(`alerts.severities.${alert.severity}`)}:</span>
              <span className="break-words">{alert.text}</span>
            </div>
          ))}
        {data.auto.map((alert) => (
          <div key={alert.questionId} data-auto-alert="" className="rounded-md border border-amber-300 bg-amber-50 p-2">
            <p className="break-words font-medium text-slate-900">{bilingual(alert.textAr, alert.textEn)}</p>
            {alert.answer && <p className="break-words text-sm text-slate-700">{alert.answer}</p>}
          </div>
        ))}
      </div>
    </ModalDialog>
  );
}
