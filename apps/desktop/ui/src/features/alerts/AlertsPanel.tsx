// The patient page's Alerts tab: when the alerts were last acknowledged, the
// manual alerts with adding, editing and deleting (not for a locked file),
// and the alerts that the medical history raises.
import { useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { alertsKey, SEVERITY_BOX, usePatientAlerts, type ManualAlert } from './alert_summary';
import { ManualAlertDialog } from './ManualAlertDialog';

type Editing = { alert: ManualAlert | null } | null;

function AlertsCard({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={title} className="rounded-xl border border-slate-200 bg-white p-4">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h2 className="font-semibold text-slate-900">{title}</h2>
        {action}
      </div>
      {children}
    </section>
  );
}

export function AlertsPanel({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const { data } = usePatientAlerts(patientId);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  if (!data) {
    return (
      <div className="flex justify-center p-6">
        <Spinner className="size-6" />
      </div>
    );
  }

  const remove = async (id: string) => {
    setDeleting(null);
    try {
      await commands.alertDelete(id);
      await client.invalidateQueries({ queryKey: alertsKey(patientId) });
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  return (
    <div data-panel="alerts" className="flex flex-col gap-4">
      {data.lastAcknowledgedAt !== null && (
        <p className="text-sm text-slate-500" data-field="last-ack">
          {t('alerts.lastAck', { time: format.dateTime(data.lastAcknowledgedAt), user: data.lastAcknowledgedBy ?? '—' })}
        </p>
      )}
      <AlertsCard
        title={t('alerts.manual')}
        action={
          !locked && (
            <Button variant="secondary" icon={<Plus aria-hidden="true" className="size-4" />} onClick={() => setEditing({ alert: null })}>
              {t('alerts.add')}
            </Button>
          )
        }
      >
        {data.manual.length === 0 ? (
          <p className="text-slate-600">{t('alerts.none')}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {data.manual.map((alert) => (
              <li
                key={alert.id}
                data-manual-alert={alert.severity}
                className={`flex items-center gap-2 rounded-md border p-2 ${SEVERITY_BOX[alert.severity]} ${alert.active ? '' : 'opacity-60'}`}
              >
                <span className="shrink-0 rounded bg-slate-100 px-1.5 py-0.5 text-xs text-slate-700">
                  {t(`alerts.severities.${alert.severity}`)}
                  {/* Read aloud, the badge and the text are two parts of one sentence. */}
                  <span className="sr-only">: </span>
                </span>
                <span className="min-w-0 flex-1 break-words">
                  {alert.text}
                  {!alert.active && <span className="ms-1 text-xs text-slate-500">({t('common.inactive')})</span>}
                </span>
                {!locked && (
                  <span className="flex shrink-0">
                    <Button
                      variant="ghost"
                      className="px-2"
                      aria-label={rowControlName(t('common.edit'), alert.text)}
                      title={t('common.edit')}
                      icon={<Pencil aria-hidden="true" className="size-4" />}
                      onClick={() => setEditing({ alert })}
                    />
                    <Button
                      variant="ghost"
                      className="px-2"
                      aria-label={rowControlName(t('common.delete'), alert.text)}
                      title={t('common.delete')}
                      icon={<Trash2 aria-hidden="true" className="size-4" />}
                      onClick={() => setDeleting(alert.id)}
                    />
                  </span>
                )}
              </li>
            ))}
          </ul>
        )}
      </AlertsCard>
      <AlertsCard title={t('alerts.fromHistory')}>
        {data.auto.length === 0 ? (
          <p className="text-slate-600">{t('alerts.none')}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {data.auto.map((alert) => (
              <li key={alert.questionId} data-auto-alert="" className={`rounded-md border p-2 ${SEVERITY_BOX.warning}`}>
                <p className="break-words font-medium">{bilingual(alert.textAr, alert.textEn)}</p>
                {alert.answer && <p className="break-words text-sm">{alert.answer}</p>}
              </li>
            ))}
          </ul>
        )}
      </AlertsCard>
      {editing && <ManualAlertDialog patientId={patientId} alert={editing.alert} onClose={() => setEditing(null)} />}
      <ConfirmDialog
        open={deleting !== null}
        message={t('alerts.deleteConfirm')}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
