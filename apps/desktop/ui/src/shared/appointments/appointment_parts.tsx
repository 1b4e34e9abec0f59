// What every appointment screen shares: the row and check types, the active
// catalogue, the clinic settings they read, names in the user's language, the
// status badge and the texts of booking conflicts.
import { useQuery } from '@tanstack/react-query';
import type { TFunction } from 'i18next';
import { OctagonX, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useRefreshAppointments } from '../../lib/cache/refresh_groups';
import { bilingualText, useLanguage } from '../../lib/i18n/hooks';
import { formatDateTime } from '../format/datetime';
import type { FormatPrefs } from '../../lib/format/prefs';
import { chairsQuery, doctorsQuery, proceduresQuery } from '../staff/queries';
import { clinicSettingsQuery } from '../settings/queries';

export const STATUSES = ['booked', 'arrived', 'in_chair', 'done', 'no_show', 'cancelled'] as const;
export type AppointmentStatus = (typeof STATUSES)[number];

export interface PatientRef {
  id: string;
  fileNumber: number | null;
  nameAr: string | null;
  nameEn: string | null;
  phone: string | null;
}

export interface AppointmentRow {
  id: string;
  kind: 'booked' | 'walk_in';
  status: AppointmentStatus;
  patient: PatientRef | null;
  walkinName: string | null;
  walkinPhone: string | null;
  doctorId: string | null;
  chairId: string | null;
  startAt: number | null;
  endAt: number | null;
  durationMin: number;
  date: string | null;
  startMin: number | null;
  procedureId: string | null;
  reason: string | null;
  notes: string | null;
  arrivedAt: number | null;
  inChairAt: number | null;
  doneAt: number | null;
  noShowAt: number | null;
  cancelledAt: number | null;
  cancelReason: string | null;
  queueRank: string | null;
  reminderSentAt: number | null;
  followUpOf: string | null;
}

export interface ConflictingAppointment {
  appointmentId: string;
  startAt: number;
  endAt: number;
  who: string;
}

export interface BookingConflict {
  kind: string;
  with?: ConflictingAppointment;
}

export interface BookingCheck {
  blocking: BookingConflict[];
  warnings: BookingConflict[];
}

export interface AppointmentPrefill {
  date?: string;
  startMin?: number;
  doctorId?: string | null;
  chairId?: string | null;
  patient?: PatientRef | null;
  followUpOf?: string;
  durationMin?: number;
  procedureId?: string;
  reason?: string;
}

export interface Doctor {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
  color: string | null;
}
export interface Chair {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
}
export interface Procedure {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
  defaultDurationMin: number | null;
}

export const UNKNOWN_DOCTOR_COLOR = '#64748b';

export const useInvalidateAppointments = useRefreshAppointments;

export function useActiveCatalog(): { doctors: Doctor[]; chairs: Chair[]; procedures: Procedure[] } {
  const doctors = useQuery(doctorsQuery(false));
  const chairs = useQuery(chairsQuery(false));
  const procedures = useQuery(proceduresQuery(false));
  return { doctors: doctors.data ?? [], chairs: chairs.data ?? [], procedures: procedures.data ?? [] };
}

export interface ClinicSettings {
  weekStart?: number;
  slotMinutes?: number;
  defaultDurationMin?: number;
  calendarStartMin?: number;
  calendarEndMin?: number;
  weekendDays?: number[];
}

export function useClinicSettings() {
  return useQuery({ ...clinicSettingsQuery(), select: (answer): ClinicSettings => answer?.settings ?? {} });
}

export function whoOf(
  row: Pick<AppointmentRow, 'patient' | 'walkinName'>,
  language: 'ar' | 'en',
  walkInText: string,
): string {
  if (row.patient) {
    const name = bilingualText(language, row.patient.nameAr, row.patient.nameEn);
    if (name) return name;
  }
  return row.walkinName || walkInText;
}

export function useAppointmentLabels() {
  const { t } = useTranslation();
  const language = useLanguage();
  const nameOf = (entry?: { nameAr: string | null; nameEn: string | null }) =>
    entry ? bilingualText(language, entry.nameAr, entry.nameEn) : undefined;
  return {
    who: (row: Pick<AppointmentRow, 'patient' | 'walkinName'>) => whoOf(row, language, t('appt.walkIn')),
    doctor: (list: Doctor[], id: string | null | undefined) => nameOf(list.find((entry) => entry.id === id)),
    chair: (list: Chair[], id: string | null | undefined) => nameOf(list.find((entry) => entry.id === id)),
    name: nameOf,
  };
}

export const STATUS_CLASSES: Record<AppointmentStatus, string> = {
  booked: 'bg-sky-100 text-sky-900 border-sky-300',
  arrived: 'bg-amber-100 text-amber-900 border-amber-300',
  in_chair: 'bg-violet-100 text-violet-900 border-violet-300',
  done: 'bg-emerald-100 text-emerald-900 border-emerald-300',
  no_show: 'bg-stone-300 text-stone-800 border-stone-400',
  cancelled: 'bg-stone-100 text-stone-500 border-stone-200 line-through',
};

export function StatusBadge({ status }: { status: AppointmentStatus }) {
  const { t } = useTranslation();
  return (
    <span
      data-status={status}
      className={`inline-block rounded-full border px-2 py-0.5 text-xs font-medium ${STATUS_CLASSES[status]}`}
    >
      {t(`appt.status.${status}`)}
    </span>
  );
}

export function issueText(t: TFunction, issue: BookingConflict, prefs: FormatPrefs): string {
  const time = issue.with
    ? formatDateTime(issue.with.startAt, prefs, { dateStyle: undefined, timeStyle: 'short' })
    : '';
  const who = issue.with?.who ?? '';
  switch (issue.kind) {
    case 'doctorBusy':
    case 'chairBusy':
    case 'patientOverlap':
      return t(`appt.issue.${issue.kind}`, { who, time });
    default:
      return t(`appt.issue.${issue.kind}`);
  }
}

export function ConflictList({ check, prefs }: { check: BookingCheck | null | undefined; prefs: FormatPrefs }) {
  const { t } = useTranslation();
  if (!check || (check.blocking.length === 0 && check.warnings.length === 0)) return null;
  return (
    <div className="flex flex-col gap-2" data-conflicts="">
      {check.blocking.map((issue, index) => (
        <div
          key={`b${index}`}
          role="alert"
          data-blocking=""
          className="flex items-start gap-2 rounded-md border border-red-300 bg-red-50 p-2 text-sm text-red-900"
        >
          <OctagonX className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
          {issueText(t, issue, prefs)}
        </div>
      ))}
      {check.warnings.map((issue, index) => (
        <div
          key={`w${index}`}
          role="status"
          data-warning=""
          className="flex items-start gap-2 rounded-md border border-amber-300 bg-amber-50 p-2 text-sm text-amber-900"
        >
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
          {issueText(t, issue, prefs)}
        </div>
      ))}
    </div>
  );
}
