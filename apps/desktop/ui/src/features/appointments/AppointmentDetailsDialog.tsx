// One appointment: who, when, with whom and why; its status actions and the
// undo of the last change; its history; linking a person without a file; and
// the way to editing, the next visit and the reminder.
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate } from '@tanstack/react-router';
import { Check, MessageCircle, Printer, Undo2 } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { UserText } from '../../shared/ui/UserText';
import { AppointmentDialog } from './AppointmentDialog';
import { PatientPicker } from './PatientPicker';
import { ReminderDialog } from './ReminderDialog';
import {
  StatusBadge,
  useActiveCatalog,
  useAppointmentLabels,
  useInvalidateAppointments,
  type AppointmentPrefill,
  type AppointmentRow,
  type AppointmentStatus,
  type PatientRef,
} from '../../shared/appointments/appointment_parts';
import { openAppointmentCardPrint } from './appointment_card';
import { appointmentQuery } from './queries';
import { useRosterGaps } from './roster_gaps';
import { useStatusChange } from './useStatusChange';

export const STATUS_ACTIONS: Record<AppointmentStatus, AppointmentStatus[]> = {
  booked: ['arrived', 'no_show', 'cancelled'],
  arrived: ['in_chair', 'cancelled'],
  in_chair: ['done'],
  done: [],
  no_show: [],
  cancelled: [],
};

export function nextVisitPrefill(row: AppointmentRow, today: string): AppointmentPrefill {
  return {
    date: today,
    startMin: row.startMin ?? 600,
    doctorId: row.doctorId,
    chairId: row.chairId,
    patient: row.patient,
    followUpOf: row.id,
  };
}

export function AppointmentDetailsDialog({
  id,
  onClose,
  onSaved,
  whenOpenerGone,
}: {
  id: string;
  onClose: () => void;
  // After an edit is saved, with the appointment's day (it may have moved).
  onSaved?: (id: string, date: string) => void;
  // Where the focus goes on closing when the appointment left the control that opened it.
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const notify = useToast();
  const errorText = useErrorText();
  const navigate = useNavigate();
  const invalidate = useInvalidateAppointments();
  const isIssuer = useBootstrap().data?.isIssuer === true;
  const { doctors, chairs, procedures } = useActiveCatalog();
  const roster = useRosterGaps();
  const detail = useQuery(appointmentQuery(id));
  const status = useStatusChange();
  // A status change or its undo swaps the action buttons (the pressed one
  // leaves): once it has finished, the first action of the new status takes
  // the focus, else the first control of the dialog.
  const area = useRef<HTMLDivElement>(null);
  const refocusAfterStatus = useRef(false);
  useEffect(() => {
    if (status.busy || !refocusAfterStatus.current) return;
    refocusAfterStatus.current = false;
    const controls = area.current;
    (
      controls?.querySelector<HTMLElement>('[data-status-actions] button:not([disabled])') ??
      controls?.querySelector<HTMLElement>('a[href], button:not([disabled])')
    )?.focus();
  }, [status.busy]);
  const runStatus = (run: () => Promise<void>) => {
    refocusAfterStatus.current = true;
    void run();
  };
  const [editing, setEditing] = useState(false);
  const [nextVisit, setNextVisit] = useState<AppointmentPrefill | null>(null);
  const [reminding, setReminding] = useState(false);
  const [linking, setLinking] = useState(false);
  const [linkTo, setLinkTo] = useState<PatientRef | null>(null);

  const row = detail.data?.appointment;
  const link = async () => {
    if (!linkTo) return;
    try {
      await commands.appointmentLinkPatient(id, linkTo.id);
      await invalidate();
      setLinking(false);
      notify(t('appt.linked'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  if (editing && row)
    return <AppointmentDialog appointment={row} onClose={() => setEditing(false)} onSaved={onSaved} />;
  if (nextVisit) return <AppointmentDialog prefill={nextVisit} onClose={() => setNextVisit(null)} />;
  if (reminding && row) return <ReminderDialog appointment={row} onClose={() => setReminding(false)} />;

  const fact = (label: string, value: ReactNode) => (
    <div className="grid grid-cols-[8rem_1fr] gap-2 text-sm">
      <dt className="text-slate-500">{label}</dt>
      <dd className="min-w-0 whitespace-pre-line text-slate-900">{value}</dd>
    </div>
  );
  const doctorText = (doctorId: string | null) => {
    const active = labels.doctor(doctors, doctorId);
    if (active) return active;
    const known = roster.doctor(doctorId);
    if (!known) return '—';
    const marker =
      known.state === 'inactive' ? t('cal.doctorInactive') : known.state === 'deleted' ? t('cal.doctorDeleted') : null;
    return marker ? `${known.name ?? t('cal.unknownDoctor')} (${marker})` : (known.name ?? '—');
  };
  const procedureName = row ? labels.name(procedures.find((entry) => entry.id === row.procedureId)) : undefined;
  const reasonText = row ? [procedureName, row.reason].filter(Boolean).join(' — ') || '—' : '—';
  const when = (value: AppointmentRow) => {
    if (value.startMin === null || value.date === null)
      return value.arrivedAt !== null
        ? t('appt.waitingSince', { time: format.dateTime(value.arrivedAt, { dateStyle: undefined }) })
        : '—';
    const end = Math.min(1440, value.startMin + value.durationMin);
    return (
      <>
        {format.date(value.date)} · {format.clock(value.startMin)}–{format.clock(end)}{' '}
        <span className="text-slate-500">({t('staff.minutes', { n: format.plain(value.durationMin) })})</span>
      </>
    );
  };

  return (
    <>
      <ModalDialog
        open
        title={t('appt.details')}
        onClose={onClose}
        whenOpenerGone={whenOpenerGone}
        widthClass="w-[min(36rem,calc(100vw-2rem))]"
      >
        {!row ? (
          <Spinner className="size-6" />
        ) : (
          <div ref={area} data-details={row.id} className="flex flex-col gap-4">
            <div className="flex items-start justify-between gap-3">
              <div className="min-w-0">
                {row.patient ? (
                  <>
                    <Link
                      to="/patients/$id"
                      params={{ id: row.patient.id }}
                      onClick={onClose}
                      className="text-lg font-semibold text-sky-800 hover:underline"
                    >
                      {labels.who(row)}
                    </Link>
                    <div className="flex flex-wrap gap-x-3 text-sm text-slate-600">
                      <span>{t('appt.fileNo', { n: format.plain(row.patient.fileNumber) })}</span>
                      {row.patient.phone && <Ltr>{row.patient.phone}</Ltr>}
                    </div>
                    {(row.patientTrashed === true || roster.patientInTrash(row.patient.id)) && (
                      <p data-trashed-file="" className="mt-1 text-sm font-medium text-amber-800">
                        {t('appt.fileInTrashNote')}
                      </p>
                    )}
                  </>
                ) : (
                  <>
                    <div className="text-lg font-semibold text-slate-900">{labels.who(row)}</div>
                    <div className="flex flex-wrap gap-x-3 text-sm text-slate-600">
                      <span>{t('appt.noFileYet')}</span>
                      {row.walkinPhone && <Ltr>{row.walkinPhone}</Ltr>}
                    </div>
                  </>
                )}
              </div>
              <StatusBadge status={row.status} />
            </div>
            <dl className="flex flex-col gap-1.5">
              {fact(t('appt.when'), when(row))}
              {fact(t('appt.doctor'), <UserText>{doctorText(row.doctorId)}</UserText>)}
              {fact(t('appt.chair'), <UserText>{labels.chair(chairs, row.chairId) ?? '—'}</UserText>)}
              {fact(t('appt.reason'), <UserText>{reasonText}</UserText>)}
              {row.notes && fact(t('appt.notes'), <UserText>{row.notes}</UserText>)}
              {row.cancelReason && fact(t('appt.cancelReason'), <UserText>{row.cancelReason}</UserText>)}
              {row.reminderSentAt !== null &&
                fact(t('appt.reminder'), t('appt.reminderSentAt', { time: format.dateTime(row.reminderSentAt) }))}
            </dl>
            {(STATUS_ACTIONS[row.status].length > 0 || detail.data?.undo) && (
              <div data-status-actions="" className="flex flex-wrap gap-2">
                {STATUS_ACTIONS[row.status].map((target) => (
                  <Button
                    key={target}
                    variant={target === 'no_show' || target === 'cancelled' ? 'secondary' : 'primary'}
                    disabled={status.busy}
                    onClick={() => runStatus(() => status.change(row.id, target))}
                  >
                    {t(`appt.action.${target}`)}
                  </Button>
                ))}
                {detail.data?.undo && (
                  <Button
                    variant="ghost"
                    title={t('appt.undoHint')}
                    icon={<Undo2 className="size-4" aria-hidden="true" />}
                    disabled={status.busy}
                    onClick={() => runStatus(() => status.undo(row.id))}
                  >
                    {t('appt.undo', { status: t(`appt.status.${detail.data.undo.to}`) })}
                  </Button>
                )}
              </div>
            )}
            <div className="flex flex-wrap gap-2 border-t border-slate-100 pt-3">
              {(row.status === 'booked' || row.status === 'arrived') && (
                <Button variant="secondary" onClick={() => setEditing(true)}>
                  {t('common.edit')}
                </Button>
              )}
              {row.patient && (
                <Button
                  variant="secondary"
                  onClick={() => setNextVisit(nextVisitPrefill(row, todayInZone(format.prefs.timeZone)))}
                >
                  {t('appt.bookNext')}
                </Button>
              )}
              {row.status === 'booked' && (
                <Button
                  variant="secondary"
                  title={row.reminderSentAt !== null ? t('appt.reminderSentTitle') : undefined}
                  icon={
                    row.reminderSentAt !== null ? (
                      <Check className="size-4 text-emerald-600" aria-hidden="true" />
                    ) : (
                      <MessageCircle className="size-4" aria-hidden="true" />
                    )
                  }
                  onClick={() => setReminding(true)}
                >
                  {row.reminderSentAt !== null ? t('appt.reminderAgain') : t('appt.sendReminder')}
                </Button>
              )}
              <Button
                variant="secondary"
                icon={<Printer className="size-4" aria-hidden="true" />}
                onClick={() => openAppointmentCardPrint(row)}
              >
                {t('appt.printCard')}
              </Button>
              {!row.patient && (
                <Button variant="secondary" onClick={() => setLinking(true)}>
                  {t('appt.linkFile')}
                </Button>
              )}
              {!row.patient && isIssuer && (
                <Button
                  variant="secondary"
                  onClick={() => {
                    onClose();
                    void navigate({
                      to: '/patients/new',
                      search: { linkAppointment: row.id },
                    });
                  }}
                >
                  {t('appt.createFile')}
                </Button>
              )}
            </div>
            {linking && (
              <div className="flex flex-col gap-2 rounded-md border border-slate-200 p-3">
                <h3 className="text-sm font-semibold">{t('appt.linkFileTitle')}</h3>
                <PatientPicker value={linkTo} onChange={setLinkTo} />
                <div className="flex justify-end gap-2">
                  <Button variant="secondary" onClick={() => setLinking(false)}>
                    {t('common.cancel')}
                  </Button>
                  <Button disabled={!linkTo} onClick={() => void link()}>
                    {t('appt.link')}
                  </Button>
                </div>
              </div>
            )}
            {(detail.data?.history.length ?? 0) > 0 && (
              <details>
                <summary className="cursor-pointer text-sm font-medium text-slate-700">{t('appt.history')}</summary>
                <ul className="mt-2 flex flex-col gap-1 text-sm">
                  {detail.data!.history.map((event) => {
                    const names = { from: t(`appt.status.${event.from}`), to: t(`appt.status.${event.to}`) };
                    return (
                      <li
                        key={event.id}
                        data-event={event.id}
                        className={event.undoes ? 'text-slate-500' : 'text-slate-800'}
                      >
                        {format.dateTime(event.at)}{' '}
                        {event.undoes ? t('appt.historyUndo', names) : t('appt.historyChange', names)}
                        {event.reason ? ` — ${event.reason}` : ''}
                      </li>
                    );
                  })}
                </ul>
              </details>
            )}
            {row.status === 'done' && row.patient && <Callout tone="success">{t('appt.doneHint')}</Callout>}
          </div>
        )}
      </ModalDialog>
      {status.dialog}
    </>
  );
}
