// The calendar (route /calendar): a day, a week or a month of appointments,
// filtered by doctor and chair, with the booking form and the time grid.
import { useQuery } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { TFunction } from 'i18next';
import { FormProvider, useForm, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useLanguage } from '../lib/i18n/hooks';
import {
  addDays,
  addMonths,
  instantInZone,
  isCalendarDay,
  isoWeekday,
  monthGrid,
  startOfWeek,
  todayInZone,
  weekdayName,
} from '../shared/format/calendar';
import { useFormat } from '../shared/format/useFormat';
import { DateField } from '../shared/forms/DateField';
import { Button } from '../shared/ui/Button';
import { PageHeader } from '../shared/ui/PageHeader';
import { Spinner } from '../shared/ui/Spinner';
import { AppointmentDetailsDialog, AppointmentDialog, useRosterGaps, type RosterGaps } from '../features/appointments';
import {
  useActiveCatalog,
  useAppointmentLabels,
  useClinicSettings,
  type AppointmentPrefill,
  type AppointmentRow,
  type Doctor,
} from '../shared/appointments/appointment_parts';
import { CalendarGrid, NO_CHAIR_COLUMN, type GridColumn, MonthView } from '../features/calendar';
import { calendarQuery } from '../shared/calendar/queries';

export type CalendarView = 'day' | 'week' | 'month';
export type Grouping = 'doctor' | 'chair';

function stored<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const value = sessionStorage.getItem(key);
    return allowed.includes(value as T) ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

function store(key: string, value: string): void {
  try {
    sessionStorage.setItem(key, value);
  } catch {
    // A browser that refuses storage only forgets the view.
  }
}

// The first and last dates a view asks for.
export function viewRange(view: CalendarView, date: string, weekStart: number): { from: string; to: string } {
  if (view === 'day') return { from: date, to: date };
  if (view === 'week') {
    const from = startOfWeek(date, weekStart);
    return { from, to: addDays(from, 6) };
  }
  const weeks = monthGrid(date, weekStart);
  return { from: weeks[0][0], to: weeks[weeks.length - 1][6] };
}

export function stepDate(view: CalendarView, date: string, direction: 1 | -1): string {
  if (view === 'day') return addDays(date, direction);
  if (view === 'week') return addDays(date, 7 * direction);
  return addMonths(date, direction);
}

// A lane for every doctor who is no longer on the active list but still has
// appointments on the day shown, so no booking drops out of the day view.
export function offRosterColumns(
  listed: AppointmentRow[],
  shown: Doctor[],
  roster: RosterGaps,
  date: string,
  t: TFunction,
): GridColumn[] {
  const shownIds = new Set(shown.map((doctor) => doctor.id));
  const extra: GridColumn[] = [];
  for (const row of listed) {
    if (row.date !== date || row.startMin === null || row.doctorId === null || shownIds.has(row.doctorId)) continue;
    shownIds.add(row.doctorId);
    const known = roster.doctor(row.doctorId);
    extra.push({
      key: row.doctorId,
      date,
      label: known?.name ?? t('cal.unknownDoctor'),
      doctorId: row.doctorId,
      color: known?.color ?? null,
      marker: known?.state === 'inactive' ? t('cal.doctorInactive') : t('cal.doctorDeleted'),
    });
  }
  return extra;
}

// The day to show, typed or picked in the app's own date field (day first,
// the clinic's digits) rather than the browser's.
function GoToDate({ date, weekStart, onDate }: { date: string; weekStart: number; onDate: (day: string) => void }) {
  const { t } = useTranslation();
  const form = useForm<{ day: string }>({ defaultValues: { day: date } });
  const typed = useWatch({ control: form.control, name: 'day' });
  useEffect(() => {
    if (form.getValues('day') !== date) form.setValue('day', date);
  }, [date, form]);
  useEffect(() => {
    if (isCalendarDay(typed) && typed !== date) onDate(typed);
    // Only the typed day leads; the shown date follows it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [typed]);
  return (
    <div className="w-40" data-goto="">
      <FormProvider {...form}>
        <DateField name="day" label={<span className="sr-only">{t('cal.goTo')}</span>} weekStart={weekStart} />
      </FormProvider>
    </div>
  );
}

// The block of an appointment in the grid, if it is drawn.
function appointmentBlock(id: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>('[data-grid] [data-appointment]')].find(
    (element) => element.dataset.appointment === id,
  );
}

export function CalendarScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const zone = format.prefs.timeZone;
  const today = todayInZone(zone);
  const settingsQuery = useClinicSettings();
  const settings = settingsQuery.data;
  const { doctors, chairs, procedures } = useActiveCatalog();
  const roster = useRosterGaps();
  const [view, setView] = useState<CalendarView>(() => stored('cal.view', ['day', 'week', 'month'], 'day'));
  const [grouping, setGrouping] = useState<Grouping>(() => stored('cal.group', ['doctor', 'chair'], 'doctor'));
  const [date, setDate] = useState(today);
  const [doctorFilter, setDoctorFilter] = useState<string[]>([]);
  const [chairFilter, setChairFilter] = useState<string[]>([]);
  const [showCancelled, setShowCancelled] = useState(false);
  const [booking, setBooking] = useState<AppointmentPrefill | null>(null);
  const [details, setDetails] = useState<string | null>(null);
  useEffect(() => store('cal.view', view), [view]);
  useEffect(() => store('cal.group', grouping), [grouping]);

  const weekStart = settings?.weekStart ?? 6;
  const slot = settings?.slotMinutes ?? 15;
  const startMin = settings?.calendarStartMin ?? 540;
  const endMin = settings?.calendarEndMin ?? 1260;
  const weekendDays = settings?.weekendDays ?? [];
  const range = viewRange(view, date, weekStart);
  const answer = useQuery(calendarQuery(range.from, range.to));
  // A new booking can lie outside the grid's scrolled part: once its block is
  // drawn it scrolls into view.
  const [reveal, setReveal] = useState<string | null>(null);
  useEffect(() => {
    if (!reveal) return;
    const booked = appointmentBlock(reveal);
    if (!booked) return;
    booked.scrollIntoView?.({ block: 'center' });
    setReveal(null);
  }, [reveal, answer.data]);
  // A booking, new or moved, on a day outside the ones shown takes the calendar there.
  const follow = (id: string, day: string) => {
    if (day < range.from || day > range.to) setDate(day);
    setReveal(id);
  };
  const nowMin = instantInZone(Date.now(), zone).minute;

  const listed = (answer.data?.appointments ?? []).filter(
    (row) =>
      (showCancelled || row.status !== 'cancelled') &&
      (doctorFilter.length === 0 || (row.doctorId !== null && doctorFilter.includes(row.doctorId))) &&
      (chairFilter.length === 0 || (row.chairId !== null && chairFilter.includes(row.chairId))),
  );

  const title =
    view === 'day'
      ? `${weekdayName(isoWeekday(date), language, 'long')} ${format.date(date)}`
      : view === 'week'
        ? `${format.date(range.from)} – ${format.date(range.to)}`
        : new Intl.DateTimeFormat(language === 'ar' ? `ar-EG-u-nu-${format.prefs.digits}` : 'en-GB', {
            month: 'long',
            year: 'numeric',
            timeZone: 'UTC',
          }).format(Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, 15));

  const shownDoctors =
    doctorFilter.length === 0 ? doctors : doctors.filter((doctor) => doctorFilter.includes(doctor.id));
  const shownChairs = chairFilter.length === 0 ? chairs : chairs.filter((chair) => chairFilter.includes(chair.id));
  const columns: GridColumn[] =
    view === 'week'
      ? Array.from({ length: 7 }, (_, index) => {
          const day = addDays(range.from, index);
          return {
            key: day,
            date: day,
            label: weekdayName(isoWeekday(day), language, 'short'),
            sublabel: format.date(day),
          };
        })
      : grouping === 'doctor'
        ? [
            ...shownDoctors.map((doctor) => ({
              key: doctor.id,
              date,
              label: labels.name(doctor) ?? '',
              doctorId: doctor.id,
              color: doctor.color,
            })),
            ...offRosterColumns(listed, shownDoctors, roster, date, t),
          ]
        : [
            ...shownChairs.map((chair) => ({
              key: chair.id,
              date,
              label: labels.name(chair) ?? '',
              chairId: chair.id,
            })),
            ...(listed.some((row) => row.chairId === null)
              ? [{ key: NO_CHAIR_COLUMN, date, label: '—', chairId: null }]
              : []),
          ];

  const toggle = (list: string[], id: string) =>
    list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id];
  const newBooking = () => {
    const minute = Math.max(nowMin, startMin);
    setBooking({ date, startMin: Math.floor(minute / slot) * slot });
  };
  const chip = (pressed: boolean) =>
    `flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-sm ${pressed ? 'border-[#1f5f8b] bg-[#1f5f8b] text-white' : 'border-slate-300 bg-white text-slate-700'}`;
  const Back = language === 'ar' ? ChevronRight : ChevronLeft;
  const Forward = language === 'ar' ? ChevronLeft : ChevronRight;

  return (
    <div data-screen="calendar" className="flex min-w-0 flex-col gap-3">
      <PageHeader
        title={t('cal.title')}
        actions={
          <Button icon={<Plus className="size-4" aria-hidden="true" />} onClick={newBooking}>
            {t('appt.new')}
          </Button>
        }
      />
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" onClick={() => setDate(today)}>
          {t('cal.today')}
        </Button>
        <Button
          variant="ghost"
          aria-label={t('cal.previous')}
          title={t('cal.previous')}
          icon={<Back className="size-4" aria-hidden="true" />}
          onClick={() => setDate(stepDate(view, date, -1))}
        />
        <Button
          variant="ghost"
          aria-label={t('cal.next')}
          title={t('cal.next')}
          icon={<Forward className="size-4" aria-hidden="true" />}
          onClick={() => setDate(stepDate(view, date, 1))}
        />
        <GoToDate date={date} weekStart={weekStart} onDate={setDate} />
        <h2 data-title="" className="text-lg font-semibold text-slate-900">
          {title}
        </h2>
        {answer.isFetching && <Spinner />}
        <div className="ms-auto flex items-center gap-2">
          <div role="tablist" aria-label={t('cal.view')} className="flex rounded-md border border-slate-300">
            {(['day', 'week', 'month'] as const).map((entry) => (
              <button
                key={entry}
                type="button"
                role="tab"
                aria-selected={view === entry}
                className={`px-3 py-1 text-sm ${view === entry ? 'bg-[#1f5f8b] text-white' : 'text-slate-700'}`}
                onClick={() => setView(entry)}
              >
                {t(`cal.${entry}`)}
              </button>
            ))}
          </div>
          {view === 'day' && (
            <label className="flex items-center gap-1 text-sm">
              {t('cal.groupBy')}
              <select
                className="rounded-md border border-slate-300 px-2 py-1"
                value={grouping}
                onChange={(event) => setGrouping(event.target.value as Grouping)}
              >
                <option value="doctor">{t('cal.byDoctor')}</option>
                <option value="chair">{t('cal.byChair')}</option>
              </select>
            </label>
          )}
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="text-slate-600">{t('cal.doctors')}:</span>
        {doctors.map((doctor) => (
          <button
            key={doctor.id}
            type="button"
            aria-pressed={doctorFilter.includes(doctor.id)}
            className={chip(doctorFilter.includes(doctor.id))}
            onClick={() => setDoctorFilter(toggle(doctorFilter, doctor.id))}
          >
            <span
              className="size-2.5 rounded-full"
              style={{ background: doctor.color || '#64748b' }}
              aria-hidden="true"
            />
            {labels.name(doctor)}
          </button>
        ))}
        {chairs.length > 0 && (
          <>
            <span className="ms-2 text-slate-600">{t('cal.chairs')}:</span>
            {chairs.map((chair) => (
              <button
                key={chair.id}
                type="button"
                aria-pressed={chairFilter.includes(chair.id)}
                className={chip(chairFilter.includes(chair.id))}
                onClick={() => setChairFilter(toggle(chairFilter, chair.id))}
              >
                {labels.name(chair)}
              </button>
            ))}
          </>
        )}
        <label className="ms-auto flex items-center gap-1.5">
          <input type="checkbox" checked={showCancelled} onChange={(event) => setShowCancelled(event.target.checked)} />
          {t('cal.showCancelled')}
        </label>
      </div>
      {!settingsQuery.data || !answer.data ? (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      ) : doctors.length === 0 ? (
        <p className="rounded-xl border border-slate-200 bg-white p-6 text-center text-slate-600">
          {t('cal.noDoctors')}
        </p>
      ) : view === 'month' ? (
        <MonthView
          weeks={monthGrid(date, weekStart)}
          month={date.slice(0, 7)}
          weekStart={weekStart}
          weekendDays={weekendDays}
          appointments={listed}
          doctors={doctors}
          onDay={(day) => {
            setDate(day);
            setView('day');
          }}
          onOpen={setDetails}
        />
      ) : (
        <CalendarGrid
          columns={columns}
          hours={answer.data.hours}
          appointments={listed}
          view={view}
          grouping={grouping}
          weekendDays={weekendDays}
          slotMinutes={slot}
          calendarStartMin={startMin}
          calendarEndMin={endMin}
          today={today}
          nowMin={nowMin}
          doctors={doctors}
          procedures={procedures}
          filteredDoctorId={doctorFilter.length === 1 ? doctorFilter[0] : null}
          onBook={setBooking}
          onOpen={setDetails}
        />
      )}
      {booking && <AppointmentDialog prefill={booking} onClose={() => setBooking(null)} onSaved={follow} />}
      {details && (
        <AppointmentDetailsDialog
          id={details}
          onClose={() => setDetails(null)}
          onSaved={follow}
          // Moved to another day, its block on the day it left has gone: the focus goes to its new one.
          whenOpenerGone={() => appointmentBlock(details)}
        />
      )}
    </div>
  );
}
