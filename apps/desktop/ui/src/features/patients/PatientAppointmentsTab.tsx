// The appointments tab of a patient file: upcoming and past appointments,
// booking the next visit, and walk-ins with one of the patient's phones that
// wait to be linked to this file.
import { useQuery } from '@tanstack/react-query';
import { Link2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { UserText } from '../../shared/ui/UserText';
import { AppointmentDetailsDialog, nextVisitPrefill, AppointmentDialog, patientAppointmentsQuery, unlinkedWalkinsQuery } from '../appointments';
import { StatusBadge, useActiveCatalog, useAppointmentLabels, useInvalidateAppointments, type AppointmentPrefill, type AppointmentRow } from '../../shared/appointments/appointment_parts';
import type { PatientRecord } from '../../shared/patients/patient_record';

const UPCOMING_GRACE_MS = 43_200_000;
const OPEN = new Set(['booked', 'arrived', 'in_chair']);

export function splitAppointments(rows: AppointmentRow[], now: number): { upcoming: AppointmentRow[]; history: AppointmentRow[] } {
  const upcoming: AppointmentRow[] = [];
  const history: AppointmentRow[] = [];
  for (const row of rows) {
    if (OPEN.has(row.status) && (row.endAt ?? now) >= now - UPCOMING_GRACE_MS) upcoming.push(row);
    else history.push(row);
  }
  upcoming.sort((a, b) => (a.startAt ?? -Infinity) - (b.startAt ?? -Infinity));
  return { upcoming, history };
}

export function bookingPrefill(rows: AppointmentRow[], patient: PatientRecord, today: string): AppointmentPrefill {
  const self = { id: patient.id, fileNumber: patient.fileNumber, nameAr: patient.nameAr ?? null, nameEn: patient.nameEn ?? null, phone: patient.phones[0]?.national ?? null };
  const basis = rows.find((row) => row.status === 'done') ?? rows[0];
  if (!basis) return { date: today, startMin: 600, patient: self };
  return { ...nextVisitPrefill(basis, today), patient: self };
}

export function PatientAppointmentsTab({ patient, locked }: { patient: PatientRecord; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const { doctors, procedures } = useActiveCatalog();
  const list = useQuery(patientAppointmentsQuery(patient.id));
  const unlinked = useQuery({ ...unlinkedWalkinsQuery(patient.id), enabled: !locked });
  const [booking, setBooking] = useState<AppointmentPrefill | null>(null);
  const [details, setDetails] = useState<string | null>(null);
  const [now] = useState(() => Date.now());
  const rows = list.data ?? [];
  const { upcoming, history } = splitAppointments(rows, now);

  const link = async (id: string) => {
    try {
      await commands.appointmentLinkPatient(id, patient.id);
      await invalidate();
      notify(t('appt.linked'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  const when = (row: AppointmentRow) =>
    row.date ? `${format.date(row.date)}${row.startMin !== null ? ` · ${format.clock(row.startMin)}` : ''}` : row.arrivedAt !== null ? format.dateTime(row.arrivedAt) : t('common.none');
  const table = (shown: AppointmentRow[]) => (
    <div className="overflow-x-auto">
      <table className="w-full text-sm">
        <thead>
          <tr className="text-start text-slate-500">
            <th className="p-2 text-start font-medium">{t('appt.when')}</th>
            <th className="p-2 text-start font-medium">{t('appt.doctor')}</th>
            <th className="p-2 text-start font-medium">{t('appt.reason')}</th>
            <th className="p-2 text-start font-medium">{t('patients.apptStatus')}</th>
          </tr>
        </thead>
        <tbody>
          {shown.map((row) => (
            // The whole row opens on a click; its time is the button that
            // Tab reaches and Enter or Space opens.
            <tr key={row.id} data-appointment={row.id} className="cursor-pointer border-t border-slate-100 hover:bg-sky-50" onClick={() => setDetails(row.id)}>
              <td className="p-2">
                <button type="button" className="text-start font-medium text-sky-800 underline-offset-2 hover:underline">
                  {when(row)}
                </button>
              </td>
              <td className="p-2">
                <UserText>{labels.doctor(doctors, row.doctorId) ?? t('common.none')}</UserText>
              </td>
              <td className="p-2">
                <UserText>{[labels.name(procedures.find((entry) => entry.id === row.procedureId)), row.reason].filter(Boolean).join(' — ') || t('common.none')}</UserText>
              </td>
              <td className="p-2">
                <StatusBadge status={row.status} />
                {row.cancelReason && (
                  <UserText className="ms-2 text-slate-600">{row.cancelReason}</UserText>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );

  return (
    <div data-appointments-tab="" className="flex flex-col gap-4">
      {(unlinked.data?.length ?? 0) > 0 && (
        <div role="status" className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
          <p className="font-medium">{t('patients.unlinkedWalkins')}</p>
          <ul className="mt-2 flex flex-col gap-1">
            {unlinked.data!.map((row) => (
              <li key={row.id} data-walkin={row.id} className="flex flex-wrap items-center gap-2">
                <span>
                  {labels.who(row)}
                  {row.date ? ` · ${format.date(row.date)}` : row.arrivedAt !== null ? ` · ${format.dateTime(row.arrivedAt)}` : ''}
                </span>
                <Button variant="secondary" icon={<Link2 className="size-4" aria-hidden="true" />} onClick={() => void link(row.id)}>
                  {t('appt.link')}
                </Button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <section data-card="upcoming" className="rounded-xl border border-slate-200 bg-white p-4">
        <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
          <h2 className="font-semibold text-slate-900">{t('patients.upcoming', { n: format.plain(upcoming.length) })}</h2>
          {!locked && list.data && (
            <Button onClick={() => setBooking(bookingPrefill(rows, patient, todayInZone(format.prefs.timeZone)))}>{rows.length > 0 ? t('appt.bookNext') : t('appt.new')}</Button>
          )}
        </div>
        {list.isPending ? <Spinner /> : upcoming.length === 0 ? <p className="text-slate-600">{t('patients.noUpcoming')}</p> : table(upcoming)}
      </section>
      <section data-card="history" className="rounded-xl border border-slate-200 bg-white p-4">
        <h2 className="mb-2 font-semibold text-slate-900">{t('patients.history', { n: format.plain(history.length) })}</h2>
        {history.length === 0 ? <p className="text-slate-600">{t('patients.noHistory')}</p> : table(history)}
      </section>
      {booking && <AppointmentDialog prefill={booking} onClose={() => setBooking(null)} />}
      {details && <AppointmentDetailsDialog id={details} onClose={() => setDetails(null)} />}
    </div>
  );
}
