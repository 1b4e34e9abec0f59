// The day and week views: a time axis, one column per doctor, chair or date,
// the closed hours shaded, appointments as blocks side by side when they
// overlap, and dragging to move or lengthen them (checked before it is saved).
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { isoWeekday } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import {
  issueText,
  STATUS_CLASSES,
  UNKNOWN_DOCTOR_COLOR,
  useAppointmentLabels,
  useInvalidateAppointments,
  type AppointmentPrefill,
  type AppointmentRow,
  type BookingCheck,
  type BookingConflict,
  type Doctor,
  type Procedure,
} from '../../shared/appointments/appointment_parts';
import { useRosterGaps } from '../appointments';
import {
  assignLanes,
  blockHeight,
  clickedMinute,
  CLOSED_SHADE,
  columnShade,
  movedStart,
  pixelsPerMinute,
  resizedDuration,
  shownMinutes,
  slotChange,
  type DayAvailability,
} from './geometry';

export const NO_CHAIR_COLUMN = '__none__';
const MOVE_THRESHOLD_PX = 4;
const CLICK_AFTER_DRAG_MS = 400;

export interface GridColumn {
  key: string;
  date: string;
  label: string;
  doctorId?: string | null;
  color?: string | null;
  chairId?: string | null;
  // Said under the name of a doctor who left the active list (inactive, in the trash).
  marker?: string;
  // A second line (the date under a week day's name).
  sublabel?: string;
}

export interface Reschedule {
  date: string;
  startMin: number;
  durationMin: number;
  doctorId: string | null;
  chairId: string | null;
}

interface Drag {
  id: string;
  mode: 'move' | 'resize';
  x: number;
  y: number;
  appointment: AppointmentRow;
  fromColumn: string;
  startMin: number;
  durationMin: number;
  column: string;
  moved: boolean;
}

export function columnOf(
  appointment: AppointmentRow,
  view: 'day' | 'week',
  grouping: 'doctor' | 'chair',
): string | null {
  if (view === 'week') return appointment.date;
  if (grouping === 'doctor') return appointment.doctorId;
  return appointment.chairId ?? NO_CHAIR_COLUMN;
}

export function CalendarGrid({
  columns,
  hours,
  appointments,
  view,
  grouping,
  weekendDays,
  slotMinutes,
  calendarStartMin,
  calendarEndMin,
  today,
  nowMin,
  doctors,
  procedures,
  filteredDoctorId,
  onBook,
  onOpen,
}: {
  columns: GridColumn[];
  hours: Record<string, Record<string, DayAvailability>>;
  appointments: AppointmentRow[];
  view: 'day' | 'week';
  grouping: 'doctor' | 'chair';
  weekendDays: number[];
  slotMinutes: number;
  calendarStartMin: number;
  calendarEndMin: number;
  today: string;
  nowMin: number;
  doctors: Doctor[];
  procedures: Procedure[];
  filteredDoctorId: string | null;
  onBook: (prefill: AppointmentPrefill) => void;
  onOpen: (id: string) => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const roster = useRosterGaps();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const dragEndedAt = useRef(0);
  const columnBoxes = useRef(new Map<string, HTMLDivElement>());
  const [askWarnings, setAskWarnings] = useState<{
    warnings: BookingConflict[];
    run: () => void;
    cancel: () => void;
  } | null>(null);

  const placed = appointments.filter((row) => row.startMin !== null);
  const { first, last } = shownMinutes(placed, calendarStartMin, calendarEndMin);
  const ppm = pixelsPerMinute(slotMinutes);
  const height = (last - first) * ppm;
  const colorOf = (doctorId: string | null) =>
    doctors.find((doctor) => doctor.id === doctorId)?.color ||
    columns.find((column) => column.doctorId === doctorId)?.color ||
    UNKNOWN_DOCTOR_COLOR;
  const shownKeys = new Set(columns.map((column) => column.key));
  const byColumn = new Map<string, AppointmentRow[]>();
  for (const row of placed) {
    const key = columnOf(row, view, grouping);
    if (key === null || !shownKeys.has(key)) continue;
    byColumn.set(key, [...(byColumn.get(key) ?? []), row]);
  }

  const move = async (appointment: AppointmentRow, change: Reschedule) => {
    try {
      const check = await commands.appointmentCheckMove<BookingCheck>(appointment.id, change);
      if (check.blocking.length > 0) {
        notify(issueText(t, check.blocking[0], format.prefs), 'error');
        return;
      }
      const warned = check.warnings.length > 0;
      if (warned) {
        const confirmed = await new Promise<boolean>((resolve) =>
          setAskWarnings({ warnings: check.warnings, run: () => resolve(true), cancel: () => resolve(false) }),
        );
        setAskWarnings(null);
        if (!confirmed) return;
      }
      await commands.appointmentReschedule(appointment.id, change, warned);
      await invalidate();
      notify(t('cal.moved'));
    } catch (failure) {
      notify(errorText(failure), 'error');
      await invalidate();
    }
  };

  const finish = (ended: Drag) => {
    dragEndedAt.current = Date.now();
    if (!ended.moved) {
      onOpen(ended.id);
      return;
    }
    const original = ended.appointment;
    if (
      ended.startMin === original.startMin &&
      ended.durationMin === original.durationMin &&
      ended.column === ended.fromColumn
    )
      return;
    const target = columns.find((column) => column.key === ended.column);
    const change: Reschedule = {
      date: view === 'week' && target ? target.date : (original.date ?? ''),
      startMin: ended.startMin,
      durationMin: ended.durationMin,
      doctorId: view === 'day' && grouping === 'doctor' && target ? (target.doctorId ?? null) : original.doctorId,
      chairId: view === 'day' && grouping === 'chair' && target ? (target.chairId ?? null) : original.chairId,
    };
    void move(original, change);
  };

  useEffect(() => {
    if (!drag) return;
    const onMove = (event: globalThis.PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      const dx = event.clientX - current.x;
      const dy = event.clientY - current.y;
      const change = slotChange(dy, slotMinutes);
      const next: Drag = {
        ...current,
        moved: current.moved || Math.abs(dx) > MOVE_THRESHOLD_PX || Math.abs(dy) > MOVE_THRESHOLD_PX,
      };
      if (current.mode === 'resize')
        next.durationMin = resizedDuration(current.appointment.durationMin, change, slotMinutes);
      else {
        next.startMin = movedStart(current.appointment.startMin ?? 0, change, slotMinutes);
        for (const [key, box] of columnBoxes.current) {
          const rect = box.getBoundingClientRect();
          if (event.clientX >= rect.left && event.clientX < rect.right) next.column = key;
        }
      }
      dragRef.current = next;
      setDrag(next);
    };
    const onUp = () => {
      const ended = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (ended) finish(ended);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
    // Only whether a drag runs matters here; its state lives in the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null]);

  const press = (event: PointerEvent, row: AppointmentRow, column: string, mode: 'move' | 'resize') => {
    if (event.button !== 0) return;
    event.stopPropagation();
    if (row.status !== 'booked' && row.status !== 'arrived') {
      onOpen(row.id);
      return;
    }
    event.preventDefault();
    const started: Drag = {
      id: row.id,
      mode,
      x: event.clientX,
      y: event.clientY,
      appointment: row,
      fromColumn: column,
      startMin: row.startMin ?? 0,
      durationMin: row.durationMin,
      column,
      moved: false,
    };
    dragRef.current = started;
    setDrag(started);
  };

  const clickColumn = (event: MouseEvent<HTMLDivElement>, column: GridColumn) => {
    if (event.target !== event.currentTarget) return;
    if (Date.now() - dragEndedAt.current < CLICK_AFTER_DRAG_MS) return;
    const offset = event.clientY - event.currentTarget.getBoundingClientRect().top;
    onBook({
      date: column.date,
      startMin: clickedMinute(offset, first, slotMinutes),
      doctorId: column.doctorId ?? filteredDoctorId ?? null,
      chairId: column.key === NO_CHAIR_COLUMN ? null : (column.chairId ?? null),
    });
  };

  const hourLabels: number[] = [];
  for (let minute = Math.ceil(first / 60) * 60; minute < last; minute += 60) hourLabels.push(minute);
  const hourLines: number[] = [];
  for (let minute = Math.ceil(first / 60) * 60; minute <= last; minute += 60) hourLines.push(minute);
  // A day's columns keep a readable width and scroll sideways; a week's seven
  // shrink to the box, so Friday is not hidden off its end.
  const minWidth = view === 'day' ? '11rem' : '0';
  const clip = view === 'day' ? '' : 'overflow-hidden';
  const span = (a: number, b: number) => `${format.clock(a)}–${format.clock(b)}`;

  // Each column's shading and note, and the headers' height: a day's note
  // takes a line of its own under the date, which a narrow week column would
  // otherwise cut.
  const shades = new Map(
    columns.map((column) => [
      column.key,
      columnShade({
        first,
        last,
        date: column.date,
        weekday: isoWeekday(column.date),
        weekendDays,
        doctorId: view === 'day' && grouping === 'doctor' ? (column.doctorId ?? null) : null,
        dayHours: hours[column.date],
      }),
    ]),
  );
  const headerHeight = columns.some((column) => column.sublabel && shades.get(column.key)!.note) ? 'h-16' : 'h-12';

  return (
    <div
      data-grid=""
      className="overflow-auto rounded-xl border border-slate-200 bg-white"
      style={{ height: 'max(24rem, calc(100vh - 13.5rem))' }}
    >
      <div className={`flex ${view === 'day' ? 'min-w-max' : 'min-w-full'}`}>
        <div className="sticky start-0 z-20 w-16 shrink-0 border-e border-slate-200 bg-white">
          <div className={`sticky top-0 z-10 ${headerHeight} border-b border-slate-200 bg-white`} />
          <div className="relative" style={{ height }}>
            {hourLabels.map((minute) => (
              <span
                key={minute}
                data-hour={minute}
                className={`absolute end-1 text-xs text-slate-500 ${minute === first ? '' : '-translate-y-1/2'}`}
                style={{ top: (minute - first) * ppm }}
              >
                {format.clock(minute)}
              </span>
            ))}
          </div>
        </div>
        {columns.map((column) => {
          const shade = shades.get(column.key)!;
          const rows = byColumn.get(column.key) ?? [];
          const lanes = assignLanes(
            rows.map((row) => ({ id: row.id, startMin: row.startMin!, durationMin: row.durationMin })),
          );
          const isToday = column.date === today;
          return (
            // A narrow week column clips its header and its blocks each in
            // its own box: clipped as a whole, the column would hold its
            // sticky header inside it, and the day names would scroll away.
            <div
              key={column.key}
              data-column={column.key}
              className="flex-1 border-e border-slate-200"
              style={{ minWidth }}
            >
              <div
                className={`sticky top-0 z-10 flex ${headerHeight} flex-col justify-center border-b border-slate-200 bg-white px-2 text-sm ${clip} ${view === 'week' && isToday ? 'text-sky-700' : 'text-slate-800'}`}
              >
                <div className="flex min-w-0 items-center gap-1.5 font-medium">
                  {column.color !== undefined && (
                    <span
                      className="size-2.5 shrink-0 rounded-full"
                      style={{ background: column.color || UNKNOWN_DOCTOR_COLOR }}
                      aria-hidden="true"
                    />
                  )}
                  <bdi className="truncate" title={column.label}>
                    {column.label}
                  </bdi>
                </div>
                {column.sublabel && <div className="whitespace-nowrap text-xs text-slate-600">{column.sublabel}</div>}
                {column.sublabel && shade.note && (
                  <div data-day-note="" className="text-xs leading-tight text-slate-600">
                    {shade.note === 'clinicClosed' ? t('staff.clinicClosed') : t('cal.off')}
                  </div>
                )}
                {column.marker && (
                  <div data-roster="" className="text-xs font-medium text-amber-800">
                    {column.marker}
                  </div>
                )}
                {!column.marker && !column.sublabel && shade.note && (
                  <div className="text-xs text-slate-500">
                    {shade.note === 'clinicClosed' ? t('staff.clinicClosed') : t('cal.off')}
                  </div>
                )}
              </div>
              <div
                ref={(element) => {
                  if (element) columnBoxes.current.set(column.key, element);
                  else columnBoxes.current.delete(column.key);
                }}
                className={`relative ${clip} ${drag ? 'cursor-grabbing' : 'cursor-copy'}`}
                style={{
                  height,
                  backgroundImage: `repeating-linear-gradient(to bottom, rgb(226 232 240 / 45%) 0, rgb(226 232 240 / 45%) 1px, transparent 1px, transparent ${22}px)`,
                }}
              >
                {/* The empty time under the blocks, a sibling of them rather than their parent,
                    so that no control holds another. */}
                <div
                  role="button"
                  tabIndex={-1}
                  aria-label={t('cal.clickToBook')}
                  className="absolute inset-0"
                  onClick={(event) => clickColumn(event, column)}
                />
                {hourLines.map((minute) => (
                  <div
                    key={minute}
                    className="pointer-events-none absolute inset-x-0 border-t border-slate-200"
                    style={{ top: (minute - first) * ppm }}
                  />
                ))}
                {shade.spans.map((span_, index) => (
                  <div
                    key={index}
                    data-shade=""
                    className={`pointer-events-none absolute inset-x-0 ${CLOSED_SHADE}`}
                    style={{ top: (span_.start - first) * ppm, height: (span_.end - span_.start) * ppm }}
                  />
                ))}
                {isToday && nowMin >= first && nowMin <= last && (
                  <div
                    className="pointer-events-none absolute inset-x-0 z-10 h-0.5 bg-red-500"
                    style={{ top: (nowMin - first) * ppm }}
                  />
                )}
                {rows.map((row) => {
                  const lane = lanes.get(row.id)!;
                  const blockPx = blockHeight(row.durationMin, slotMinutes);
                  const trashed = row.patientTrashed === true || roster.patientInTrash(row.patient?.id);
                  const who = trashed ? `${labels.who(row)} (${t('appt.fileInTrash')})` : labels.who(row);
                  const extra = [labels.name(procedures.find((entry) => entry.id === row.procedureId)), row.reason]
                    .filter(Boolean)
                    .join(' — ');
                  const end = Math.min(1440, row.startMin! + row.durationMin);
                  const draggable = row.status === 'booked' || row.status === 'arrived';
                  const dragging = drag?.id === row.id;
                  return (
                    <div
                      key={row.id}
                      data-appointment={row.id}
                      data-trashed-file={trashed ? '' : undefined}
                      role="button"
                      tabIndex={0}
                      title={`${span(row.startMin!, end)} ${who}${extra ? ` — ${extra}` : ''}`}
                      className={`absolute z-[5] overflow-hidden rounded border border-s-4 px-1.5 py-0.5 text-xs leading-tight ${STATUS_CLASSES[row.status]} ${draggable ? 'cursor-grab' : 'cursor-pointer'}`}
                      style={{
                        top: (row.startMin! - first) * ppm,
                        height: blockPx,
                        width: `calc(${100 / lane.lanes}% - 4px)`,
                        insetInlineStart: `calc(${(100 * lane.lane) / lane.lanes}% + 2px)`,
                        borderInlineStartColor: colorOf(row.doctorId),
                        opacity: dragging && drag?.moved ? 0.4 : row.status === 'no_show' ? 0.5 : 1,
                      }}
                      onPointerDown={(event) => press(event, row, column.key, 'move')}
                      onKeyDown={(event: KeyboardEvent) => {
                        if (event.key === 'Enter' || event.key === ' ') {
                          event.preventDefault();
                          onOpen(row.id);
                        }
                      }}
                    >
                      {blockPx < 36 ? (
                        <div className="truncate">
                          {format.clock(row.startMin!)} {who}
                        </div>
                      ) : (
                        <>
                          <div className="truncate font-semibold">{who}</div>
                          <div className="truncate">
                            {format.clock(row.startMin!)} · {t(`appt.status.${row.status}`)}
                          </div>
                          {blockPx > 44 && extra && <div className="truncate">{extra}</div>}
                        </>
                      )}
                      {draggable && (
                        <div
                          data-resize=""
                          className="absolute inset-x-0 bottom-0 h-1.5 cursor-ns-resize"
                          onPointerDown={(event) => press(event, row, column.key, 'resize')}
                        />
                      )}
                    </div>
                  );
                })}
                {drag?.moved && drag.column === column.key && (
                  <div
                    data-ghost=""
                    className="pointer-events-none absolute inset-x-0.5 z-20 rounded border-2 border-dashed border-sky-600 bg-sky-50/60 px-1 text-xs text-sky-900"
                    style={{ top: (drag.startMin - first) * ppm, height: blockHeight(drag.durationMin, slotMinutes) }}
                  >
                    {span(drag.startMin, Math.min(1440, drag.startMin + drag.durationMin))}
                  </div>
                )}
              </div>
            </div>
          );
        })}
      </div>
      {askWarnings && (
        <ConfirmDialog
          open
          message={
            <div>
              <p>{t('cal.moveWarnings')}</p>
              <ul className="mt-2 list-disc ps-5">
                {askWarnings.warnings.map((warning, index) => (
                  <li key={index}>{issueText(t, warning, format.prefs)}</li>
                ))}
              </ul>
            </div>
          }
          confirmLabel={t('cal.moveAnyway')}
          onConfirm={askWarnings.run}
          onCancel={askWarnings.cancel}
        />
      )}
    </div>
  );
}
