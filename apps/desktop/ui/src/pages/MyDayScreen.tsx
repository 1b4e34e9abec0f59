// The doctor's day (route /today): who is in the chair, who is next, who else
// waits and what is booked later, for one doctor or all.
import { useQuery } from '@tanstack/react-query';
import { Link, useSearch } from '@tanstack/react-router';
import { ArrowLeft, ArrowRight, Armchair, Check, TriangleAlert } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../lib/client/command_client';
import { useLanguage } from '../lib/i18n/hooks';
import { todayInZone } from '../shared/format/calendar';
import { useFormat } from '../shared/format/useFormat';
import { Badge } from '../shared/ui/Badge';
import { Button } from '../shared/ui/Button';
import { controlInPlace, headingOf, refocusIfLost } from '../shared/ui/focus_after';
import { PageHeader } from '../shared/ui/PageHeader';
import { rowControlName } from '../shared/ui/row_name';
import { Spinner } from '../shared/ui/Spinner';
import { badgeCount, usePatientAlerts } from '../features/alerts';
import { AppointmentDetailsDialog, useStatusChange } from '../features/appointments';
import {
  FileInTrashBadge,
  StatusBadge,
  useActiveCatalog,
  useAppointmentLabels,
  type AppointmentRow,
} from '../shared/appointments/appointment_parts';
import { SeatDialog, useNow, useWaitingTime, dayAppointmentsQuery, queueQuery } from '../features/queue';
import { OpenVisitButton, useCurrentVisitJump } from '../features/visits';
import { dayBoard, startingDoctor } from '../features/today';
import { PatientBalanceBadge } from '../features/billing';
import { doctorForMeQuery } from '../shared/staff/queries';

const STORE_KEY = 'today.doctor';

function readStored(): string | null {
  try {
    return sessionStorage.getItem(STORE_KEY);
  } catch {
    return null;
  }
}

function AlertsBadge({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const alerts = usePatientAlerts(patientId, 60_000);
  const count = alerts.data ? badgeCount(alerts.data) : 0;
  if (count < 1) return null;
  return (
    <Badge tone="danger">
      <TriangleAlert className="me-1 inline size-3" aria-hidden="true" />
      {t('today.alerts', { n: format.plain(count) })}
    </Badge>
  );
}

export function MyDayScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const waitingTime = useWaitingTime();
  const now = useNow();
  const today = todayInZone(format.prefs.timeZone);
  const { doctors, procedures } = useActiveCatalog();
  const mine = useQuery(doctorForMeQuery());
  const calendar = useQuery(dayAppointmentsQuery(today));
  const queue = useQuery(queueQuery());
  const status = useStatusChange();
  // "Done" takes the row out of the chair: the focus goes to the next one's
  // "Done", else to the first action of the next patients, else the heading.
  const finish = async (id: string) => {
    const index = board.inChair.findIndex((row) => row.id === id);
    await status.change(id, 'done');
    refocusIfLost(() => {
      const screen = document.querySelector<HTMLElement>('[data-screen="today"]');
      const current = screen?.querySelector<HTMLElement>('[data-card="current"]') ?? null;
      if (current?.querySelector('button[data-done]')) return controlInPlace(current, 'button[data-done]', index);
      return screen?.querySelector<HTMLElement>('[data-card="next"] button') ?? headingOf(screen ?? null);
    });
  };
  const [doctor, setDoctor] = useState<string | null>(null);
  const [seating, setSeating] = useState<AppointmentRow | null>(null);
  const [details, setDetails] = useState<string | null>(null);
  useEffect(() => {
    commands.syncTouch().catch(() => {});
  }, []);

  const ownId = mine.data ?? null;
  const activeIds = doctors.map((entry) => entry.id).join(',');
  useEffect(() => {
    if (!mine.isFetched || (doctor !== null && doctor !== '')) return;
    if (doctor === '' && readStored() === '') return;
    setDoctor(startingDoctor(ownId, readStored(), activeIds === '' ? [] : activeIds.split(',')));
    // The choice follows the answer and the number of active doctors only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mine.isFetched, ownId, activeIds]);
  const choose = (value: string) => {
    setDoctor(value);
    try {
      sessionStorage.setItem(STORE_KEY, value);
    } catch {
      // A browser that refuses storage only forgets the choice.
    }
  };

  const chosen = doctor ?? '';
  const { stay } = useSearch({ strict: false }) as { stay?: boolean };
  useCurrentVisitJump(chosen, ownId, stay === true);
  const board = dayBoard(calendar.data?.appointments ?? [], queue.data ?? [], chosen, now);
  const Forward = language === 'ar' ? ArrowLeft : ArrowRight;

  const entry = (row: AppointmentRow, large: boolean, actions: ReactNode) => {
    const when =
      row.status === 'in_chair' && row.inChairAt !== null
        ? t('queue.inChairFor', { time: waitingTime(row.inChairAt, now) })
        : row.status === 'arrived' && row.arrivedAt !== null
          ? t('queue.waitingFor', { time: waitingTime(row.arrivedAt, now) })
          : row.startMin !== null
            ? `${format.clock(row.startMin)}–${format.clock(Math.min(1440, row.startMin + row.durationMin))}`
            : '';
    const what = [labels.name(procedures.find((item) => item.id === row.procedureId)), row.reason]
      .filter(Boolean)
      .join(' — ');
    return (
      <div key={row.id} data-entry={row.id} className={`flex flex-col gap-2 ${large ? 'py-2' : 'py-1.5'}`}>
        <div className="flex flex-wrap items-center gap-2">
          <button
            type="button"
            className={`text-start hover:underline ${large ? 'text-xl font-bold' : 'font-medium'}`}
            onClick={() => setDetails(row.id)}
          >
            {labels.who(row)}
          </button>
          <FileInTrashBadge row={row} />
          {row.patient && <AlertsBadge patientId={row.patient.id} />}
          {row.patient && <PatientBalanceBadge patientId={row.patient.id} />}
          {large && <StatusBadge status={row.status} />}
        </div>
        {large && row.patient && (
          <div className="text-sm text-slate-600">{t('appt.fileNo', { n: format.plain(row.patient.fileNumber) })}</div>
        )}
        <div className="text-sm text-slate-600">
          {when}
          {what && (large ? <div>{what}</div> : ` · ${what}`)}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {actions}
          {row.patient ? (
            <Link
              to="/patients/$id"
              params={{ id: row.patient.id }}
              aria-label={rowControlName(t('today.openFile'), labels.who(row))}
              className="inline-flex items-center gap-1 text-sm text-sky-800 hover:underline"
            >
              {t('today.openFile')}
              <Forward className="size-3.5" aria-hidden="true" />
            </Link>
          ) : (
            <Badge tone="warning">{t('appt.noFileYet')}</Badge>
          )}
        </div>
      </div>
    );
  };

  const card = (key: string, title: string, tone: string, children: ReactNode) => (
    <section data-card={key} className={`rounded-xl border bg-white p-4 ${tone}`}>
      <h2 className="mb-2 font-semibold">{title}</h2>
      {children}
    </section>
  );
  const empty = (text: string) => <p className="text-slate-600">{text}</p>;

  return (
    <div data-screen="today" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader
        title={t('today.title')}
        description={format.date(today)}
        actions={
          <label className="flex items-center gap-2 text-sm">
            {t('appt.doctor')}
            <select
              className="rounded-md border border-slate-300 px-2 py-1"
              value={chosen}
              onChange={(event) => choose(event.target.value)}
            >
              <option value="">{t('today.allDoctors')}</option>
              {doctors.map((item) => (
                <option key={item.id} value={item.id}>
                  {labels.name(item)}
                </option>
              ))}
            </select>
          </label>
        }
      />
      {calendar.isPending || queue.isPending ? (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      ) : (
        <div className="grid gap-4 lg:grid-cols-2">
          {card(
            'current',
            t('today.current'),
            'border-violet-300 [&>h2]:text-violet-800',
            board.inChair.length === 0
              ? empty(t('today.nobodyInChair'))
              : board.inChair.map((row) =>
                  entry(
                    row,
                    true,
                    <>
                      {row.patient ? (
                        <OpenVisitButton appointmentId={row.id} who={labels.who(row)} />
                      ) : (
                        <p className="text-sm text-slate-600">{t('visits.needsFile')}</p>
                      )}
                      <Button
                        data-done
                        variant="secondary"
                        icon={<Check className="size-4" aria-hidden="true" />}
                        disabled={status.busy}
                        aria-label={rowControlName(t('appt.action.done'), labels.who(row))}
                        onClick={() => void finish(row.id)}
                      >
                        {t('appt.action.done')}
                      </Button>
                    </>,
                  ),
                ),
          )}
          {card(
            'next',
            t('today.next'),
            'border-amber-300 [&>h2]:text-amber-800',
            board.next === null
              ? empty(t('today.nobodyNext'))
              : entry(
                  board.next,
                  true,
                  board.next.status === 'arrived' ? (
                    <Button
                      icon={<Armchair className="size-4" aria-hidden="true" />}
                      aria-label={rowControlName(t('appt.action.in_chair'), labels.who(board.next))}
                      onClick={() => setSeating(board.next)}
                    >
                      {t('appt.action.in_chair')}
                    </Button>
                  ) : (
                    <Button
                      variant="secondary"
                      disabled={status.busy}
                      aria-label={rowControlName(t('appt.action.arrived'), labels.who(board.next))}
                      onClick={() => void status.change(board.next!.id, 'arrived')}
                    >
                      {t('appt.action.arrived')}
                    </Button>
                  ),
                ),
          )}
          {card(
            'waiting',
            t('today.waiting', { n: format.plain(board.waiting.length) }),
            'border-slate-200',
            board.waiting.length === 0
              ? empty(t('today.nobodyWaiting'))
              : board.waiting.map((row) =>
                  entry(
                    row,
                    false,
                    <Button
                      icon={<Armchair className="size-4" aria-hidden="true" />}
                      aria-label={rowControlName(t('appt.action.in_chair'), labels.who(row))}
                      onClick={() => setSeating(row)}
                    >
                      {t('appt.action.in_chair')}
                    </Button>,
                  ),
                ),
          )}
          {card(
            'later',
            t('today.later', { n: format.plain(board.later.length) }),
            'border-slate-200',
            <>
              {board.later.length === 0
                ? empty(t('today.nothingLater'))
                : board.later.map((row) => entry(row, false, null))}
              {board.finished.length > 0 && (
                <p className="mt-2 text-sm text-slate-500">
                  {t('today.finished', { n: format.plain(board.finished.length) })}
                </p>
              )}
            </>,
          )}
        </div>
      )}
      {seating && <SeatDialog appointment={seating} onClose={() => setSeating(null)} />}
      {details && <AppointmentDetailsDialog id={details} onClose={() => setDetails(null)} />}
      {status.dialog}
    </div>
  );
}
