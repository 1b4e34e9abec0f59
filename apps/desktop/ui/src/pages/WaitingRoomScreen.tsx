// The waiting room (route /queue): everyone who arrived today in queue order,
// and everyone now in a chair; walk-ins, reordering, doctors and seating.
import { useQuery } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { Armchair, ArrowDown, ArrowUp, Check, Plus, X } from 'lucide-react';
import { Fragment, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../lib/client/command_client';
import { useErrorText } from '../lib/i18n/hooks';
import { useToast } from '../lib/toast/ToastProvider';
import { todayInZone } from '../shared/format/calendar';
import { useFormat } from '../shared/format/useFormat';
import { Badge } from '../shared/ui/Badge';
import { Button } from '../shared/ui/Button';
import { controlInPlace, headingOf, refocusIfLost } from '../shared/ui/focus_after';
import { rowControlName } from '../shared/ui/row_name';
import { PageHeader } from '../shared/ui/PageHeader';
import { Spinner } from '../shared/ui/Spinner';
import { UserText } from '../shared/ui/UserText';
import { AppointmentDetailsDialog, useStatusChange } from '../features/appointments';
import {
  FileInTrashBadge,
  StatusBadge,
  useActiveCatalog,
  useAppointmentLabels,
  useInvalidateAppointments,
  type AppointmentRow,
} from '../shared/appointments/appointment_parts';
import {
  SeatDialog,
  WalkInDialog,
  useNow,
  useWaitingTime,
  dayAppointmentsQuery,
  inChairRows,
  queueQuery,
} from '../features/queue';
import { PatientBalanceBadge } from '../features/billing';

// The ids in their new order after moving one a place up or down.
export function reordered(ids: string[], id: string, direction: -1 | 1): string[] {
  const index = ids.indexOf(id);
  const target = index + direction;
  if (index < 0 || target < 0 || target >= ids.length) return ids;
  const next = ids.filter((entry) => entry !== id);
  next.splice(target, 0, id);
  return next;
}

// The heading of a card, made able to take the focus.
function sectionHeading(card: HTMLElement | null): HTMLElement | null {
  const heading = card?.querySelector<HTMLElement>('h2') ?? null;
  if (heading && !heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  return heading ?? headingOf(card);
}

export function WaitingRoomScreen() {
  const { t } = useTranslation();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const waitingTime = useWaitingTime();
  const now = useNow();
  const today = todayInZone(format.prefs.timeZone);
  const { doctors, chairs } = useActiveCatalog();
  const queue = useQuery(queueQuery());
  const calendar = useQuery(dayAppointmentsQuery(today));
  const status = useStatusChange();
  const [addingWalkIn, setAddingWalkIn] = useState(false);
  const [seating, setSeating] = useState<AppointmentRow | null>(null);
  const waitingCard = useRef<HTMLElement>(null);
  const inChairCard = useRef<HTMLElement>(null);
  const seatingAt = useRef(0);
  const [details, setDetails] = useState<string | null>(null);
  useEffect(() => {
    // Tells the sync service someone is at the desk; refusals do not matter here.
    commands.syncTouch().catch(() => {});
  }, []);

  const waiting = (queue.data ?? []).filter((row) => row.status === 'arrived');
  const seated = inChairRows(queue.data ?? [], calendar.data?.appointments ?? []);

  const run = async (action: () => Promise<unknown>) => {
    try {
      await action();
      await invalidate();
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const move = (id: string, direction: -1 | 1) =>
    void run(() =>
      commands.queueReorder(
        reordered(
          waiting.map((row) => row.id),
          id,
          direction,
        ),
      ),
    );
  // "Done" takes the row out of the chair: the focus goes to the next one's
  // "Done", else to seating the first one waiting, else the section's heading.
  const finish = async (id: string) => {
    const index = seated.findIndex((row) => row.id === id);
    await status.change(id, 'done');
    refocusIfLost(() => {
      const card = inChairCard.current;
      if (card?.querySelector('button[data-done]')) return controlInPlace(card, 'button[data-done]', index);
      return waitingCard.current?.querySelector<HTMLElement>('button[data-seat]') ?? sectionHeading(card);
    });
  };
  const assignDoctor = (row: AppointmentRow, doctorId: string) =>
    void run(() => commands.appointmentAssign(row.id, doctorId === '' ? null : doctorId, row.chairId));

  const whoLink = (row: AppointmentRow) =>
    row.patient ? (
      <Link to="/patients/$id" params={{ id: row.patient.id }} className="font-medium text-sky-800 hover:underline">
        {labels.who(row)}
      </Link>
    ) : (
      <button type="button" className="font-medium text-sky-800 hover:underline" onClick={() => setDetails(row.id)}>
        {labels.who(row)}
      </button>
    );
  const iconButton = 'rounded p-1.5 text-slate-600 hover:bg-slate-100 disabled:opacity-40';

  return (
    <div data-screen="queue" className="mx-auto flex max-w-4xl flex-col gap-5">
      <PageHeader
        title={t('queue.title')}
        description={t('queue.intro')}
        actions={
          <Button
            data-add-walk-in
            icon={<Plus className="size-4" aria-hidden="true" />}
            onClick={() => setAddingWalkIn(true)}
          >
            {t('queue.addWalkIn')}
          </Button>
        }
      />
      <section ref={waitingCard} data-card="waiting" className="rounded-xl border border-slate-200 bg-white p-4">
        <h2 className="flex items-center gap-2 font-semibold text-slate-900">
          {t('queue.waiting', { n: format.plain(waiting.length) })}
          {queue.isFetching && !queue.isPending && <Spinner />}
        </h2>
        {queue.isPending ? (
          <div className="flex justify-center p-6">
            <Spinner className="size-6" />
          </div>
        ) : waiting.length === 0 ? (
          <p className="mt-3 text-slate-600">{t('queue.empty')}</p>
        ) : (
          <ol className="mt-3 flex flex-col divide-y divide-slate-100">
            {waiting.map((row, index) => (
              <li key={row.id} data-row={row.id} className="flex flex-wrap items-center gap-3 py-2">
                <span className="flex size-7 items-center justify-center rounded-full bg-sky-100 text-sm font-semibold text-sky-900">
                  {format.plain(index + 1)}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    {whoLink(row)}
                    <Badge tone="primary">
                      {row.kind === 'walk_in'
                        ? t('queue.walkIn')
                        : t('queue.booked', { time: format.clock(row.startMin ?? 0) })}
                    </Badge>
                    {!row.patient && <Badge tone="warning">{t('appt.noFileYet')}</Badge>}
                    <FileInTrashBadge row={row} />
                    {row.patient && <PatientBalanceBadge patientId={row.patient.id} />}
                  </div>
                  <div className="text-sm text-slate-600">
                    {t('queue.waitingFor', { time: waitingTime(row.arrivedAt ?? now, now) })}
                    {row.reason ? ` · ${row.reason}` : ''}
                  </div>
                </div>
                <label className="flex items-center gap-1 text-sm">
                  <span className="sr-only">{t('appt.doctor')}</span>
                  <select
                    aria-label={t('appt.doctor')}
                    className="rounded-md border border-slate-300 px-2 py-1"
                    value={row.doctorId ?? ''}
                    onChange={(event) => assignDoctor(row, event.target.value)}
                  >
                    <option value="">{t('queue.anyDoctor')}</option>
                    {doctors.map((doctor) => (
                      <option key={doctor.id} value={doctor.id}>
                        {labels.name(doctor)}
                      </option>
                    ))}
                  </select>
                </label>
                <button
                  type="button"
                  className={iconButton}
                  title={t('queue.moveUp')}
                  aria-label={rowControlName(t('queue.moveUp'), labels.who(row))}
                  disabled={index === 0}
                  onClick={() => move(row.id, -1)}
                >
                  <ArrowUp className="size-4" aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className={iconButton}
                  title={t('queue.moveDown')}
                  aria-label={rowControlName(t('queue.moveDown'), labels.who(row))}
                  disabled={index === waiting.length - 1}
                  onClick={() => move(row.id, 1)}
                >
                  <ArrowDown className="size-4" aria-hidden="true" />
                </button>
                <Button
                  data-seat
                  aria-label={rowControlName(t('appt.action.in_chair'), labels.who(row))}
                  icon={<Armchair className="size-4" aria-hidden="true" />}
                  onClick={() => {
                    seatingAt.current = index;
                    setSeating(row);
                  }}
                >
                  {t('appt.action.in_chair')}
                </Button>
                <button
                  type="button"
                  className={iconButton}
                  title={t('appt.action.cancelled')}
                  aria-label={rowControlName(t('appt.action.cancelled'), labels.who(row))}
                  onClick={() => void status.change(row.id, 'cancelled')}
                >
                  <X className="size-4" aria-hidden="true" />
                </button>
              </li>
            ))}
          </ol>
        )}
      </section>
      <section ref={inChairCard} data-card="in-chair" className="rounded-xl border border-slate-200 bg-white p-4">
        <h2 className="font-semibold text-slate-900">{t('queue.inChair', { n: format.plain(seated.length) })}</h2>
        {seated.length === 0 ? (
          <p className="mt-3 text-slate-600">{t('queue.nobodyInChair')}</p>
        ) : (
          <ul className="mt-3 flex flex-col divide-y divide-slate-100">
            {seated.map((row) => (
              <li key={row.id} data-row={row.id} className="flex flex-wrap items-center gap-3 py-2">
                <div className="min-w-0 flex-1">
                  <button
                    type="button"
                    className="font-medium text-sky-800 hover:underline"
                    onClick={() => setDetails(row.id)}
                  >
                    {labels.who(row)}
                  </button>
                  <FileInTrashBadge row={row} />
                  <div className="text-sm text-slate-500">
                    {[
                      labels.doctor(doctors, row.doctorId) && (
                        <UserText>{labels.doctor(doctors, row.doctorId)}</UserText>
                      ),
                      labels.chair(chairs, row.chairId) && <UserText>{labels.chair(chairs, row.chairId)}</UserText>,
                      row.inChairAt !== null
                        ? t('queue.inChairFor', { time: waitingTime(row.inChairAt, now) })
                        : undefined,
                    ]
                      .filter(Boolean)
                      .map((part, index) => (
                        <Fragment key={index}>
                          {index > 0 && ' · '}
                          {part}
                        </Fragment>
                      ))}
                  </div>
                </div>
                <StatusBadge status={row.status} />
                <Button
                  data-done
                  variant="secondary"
                  icon={<Check className="size-4" aria-hidden="true" />}
                  aria-label={rowControlName(t('appt.action.done'), labels.who(row))}
                  disabled={status.busy}
                  onClick={() => void finish(row.id)}
                >
                  {t('appt.action.done')}
                </Button>
              </li>
            ))}
          </ul>
        )}
      </section>
      {addingWalkIn && <WalkInDialog onClose={() => setAddingWalkIn(false)} />}
      {seating && (
        <SeatDialog
          appointment={seating}
          onClose={() => setSeating(null)}
          // The next one waiting in the seated one's place, else adding a walk-in.
          whenOpenerGone={() =>
            waitingCard.current?.querySelector('button[data-seat]')
              ? controlInPlace(waitingCard.current, 'button[data-seat]', seatingAt.current)
              : document.querySelector<HTMLElement>('[data-screen="queue"] button[data-add-walk-in]')
          }
        />
      )}
      {details && <AppointmentDetailsDialog id={details} onClose={() => setDetails(null)} />}
      {status.dialog}
    </div>
  );
}
