// The alert count wherever a patient is shown: the patient page header's
// button, the Alerts tab's pill, the visit page's link to the Alerts tab and
// the doctor's day badge. Each shows nothing until the alerts have loaded, or
// when there is nothing to count.
import { Link } from '@tanstack/react-router';
import { ShieldAlert, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { alertCount, badgeCount, usePatientAlerts } from './alert_summary';

const BANNER =
  'inline-flex items-center gap-1.5 rounded-md border border-red-300 bg-red-50 px-3 py-1.5 text-sm font-medium text-red-700';

// The patient page header's button; `onSelect` selects the Alerts tab.
export function PatientAlertsButton({ patientId, onSelect }: { patientId: string; onSelect: () => void }) {
  const { t } = useTranslation();
  const { data } = usePatientAlerts(patientId);
  const count = data ? alertCount(data) : 0;
  if (count === 0) return null;
  return (
    <button type="button" data-alerts-banner="" className={`${BANNER} hover:bg-red-100`} onClick={onSelect}>
      <ShieldAlert aria-hidden="true" className="size-4" />
      {t('alerts.banner', { count })}
    </button>
  );
}

// After the Alerts tab's label.
export function AlertsTabCount({ patientId }: { patientId: string }) {
  const format = useFormat();
  const { data } = usePatientAlerts(patientId);
  const count = data ? alertCount(data) : 0;
  if (count === 0) return null;
  return (
    <span
      data-alerts-pill=""
      className="ms-1.5 inline-flex min-w-5 items-center justify-center rounded-full bg-red-600 px-1.5 text-xs text-white"
    >
      {format.number(count)}
    </span>
  );
}

// The visit page header's link to the patient's Alerts tab.
export function VisitAlertsBanner({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const { data } = usePatientAlerts(patientId);
  const count = data ? alertCount(data) : 0;
  if (count === 0) return null;
  return (
    <Link
      to="/patients/$id"
      params={{ id: patientId }}
      search={{ tab: 'alerts' }}
      data-alerts-banner=""
      className={`${BANNER} hover:bg-red-100`}
    >
      <ShieldAlert aria-hidden="true" className="size-4" />
      {t('alerts.banner', { count })}
    </Link>
  );
}

// On each appointment of the doctor's day; kept fresh for a minute.
export function PatientAlertsBadge({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const { data } = usePatientAlerts(patientId, 60_000);
  const count = data ? badgeCount(data) : 0;
  if (count === 0) return null;
  return (
    <span
      data-alerts-badge=""
      className="inline-flex items-center gap-1 rounded bg-red-50 px-1.5 py-0.5 text-xs text-red-700"
    >
      <TriangleAlert aria-hidden="true" className="size-3.5" />
      {t('today.alerts', { n: format.number(count) })}
    </span>
  );
}
