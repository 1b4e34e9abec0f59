// The month view: whole weeks from the week start, each date with its count
// and its first three appointments; a date opens its day.
import { useTranslation } from 'react-i18next';
import { useLanguage } from '../../lib/i18n/hooks';
import { isoWeekday, weekdayName, weekdayOrder } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { CLOSED_SHADE } from './geometry';
import { UNKNOWN_DOCTOR_COLOR, useAppointmentLabels, type AppointmentRow, type Doctor } from '../../shared/appointments/appointment_parts';

const SHOWN_PER_DAY = 3;

export function MonthView({
  weeks,
  month,
  weekStart,
  weekendDays,
  appointments,
  doctors,
  onDay,
  onOpen,
}: {
  weeks: string[][];
  month: string;
  weekStart: number;
  weekendDays: number[];
  appointments: AppointmentRow[];
  doctors: Doctor[];
  onDay: (date: string) => void;
  onOpen: (id: string) => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const byDate = new Map<string, AppointmentRow[]>();
  for (const row of appointments) if (row.date) byDate.set(row.date, [...(byDate.get(row.date) ?? []), row]);
  const colorOf = (id: string | null) => doctors.find((doctor) => doctor.id === id)?.color || UNKNOWN_DOCTOR_COLOR;
  return (
    <div data-month="" className="overflow-x-auto rounded-xl border border-slate-200 bg-white">
      <div className="grid min-w-[42rem] grid-cols-7">
        {weekdayOrder(weekStart).map((weekday) => (
          <div key={weekday} className="border-b border-slate-200 p-2 text-center text-xs font-medium text-slate-600">
            {weekdayName(weekday, language, 'short')}
          </div>
        ))}
        {weeks.flat().map((date) => {
          const rows = byDate.get(date) ?? [];
          const other = date.slice(0, 7) !== month;
          const weekend = weekendDays.includes(isoWeekday(date));
          return (
            <div
              key={date}
              data-date={date}
              className={`min-h-24 cursor-pointer border-b border-e border-slate-100 p-1.5 text-xs hover:bg-sky-50 ${weekend ? CLOSED_SHADE : ''} ${other ? 'text-slate-500' : 'text-slate-800'}`}
              onClick={() => onDay(date)}
            >
              <div className="flex items-center justify-between">
                {/* The cell's own button, so that the keyboard reaches the day too. */}
                <button type="button" className="font-medium hover:underline" title={format.date(date)} onClick={(event) => { event.stopPropagation(); onDay(date); }}>
                  {format.plain(Number(date.slice(8)))}
                </button>
                {rows.length > 0 && <span className="rounded-full bg-sky-100 px-1.5 text-sky-900">{format.plain(rows.length)}</span>}
              </div>
              <ul className="mt-1 flex flex-col gap-0.5">
                {rows.slice(0, SHOWN_PER_DAY).map((row) => (
                  <li key={row.id}>
                    <button
                      type="button"
                      className={`flex w-full items-center gap-1 truncate text-start hover:underline ${row.status === 'no_show' ? 'opacity-50' : ''}`}
                      onClick={(event) => {
                        event.stopPropagation();
                        onOpen(row.id);
                      }}
                    >
                      <span className="size-2 shrink-0 rounded-full" style={{ background: colorOf(row.doctorId) }} aria-hidden="true" />
                      {row.startMin !== null && <span>{format.clock(row.startMin)}</span>}
                      <span className="truncate">{labels.who(row)}</span>
                    </button>
                  </li>
                ))}
              </ul>
              {rows.length > SHOWN_PER_DAY && <div className="text-slate-500">{t('cal.more', { n: format.plain(rows.length - SHOWN_PER_DAY) })}</div>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
