// The date field: typed as day/month/year (any digit set), with a month
// calendar under a button. Its value is a calendar day, an empty text, or the
// incomplete text being typed (which then fails the form's check).
import { useQuery } from '@tanstack/react-query';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { Controller, useFormContext } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import {
  addMonths,
  dayToDisplay,
  displayToDay,
  isCalendarDay,
  maskDateTyping,
  monthGrid,
  todayInZone,
  weekdayName,
  weekdayOrder,
} from '../format/calendar';
import { toArabicDigits, toWesternDigits } from '../../lib/format/digits';
import { formatPlain } from '../../lib/format/numbers';
import { localeOf, type FormatPrefs } from '../../lib/format/prefs';
import { useFormatPrefs } from '../format/useFormat';
import { FieldFrame, INPUT_CLASS } from './FieldFrame';
import { clinicSettingsQuery } from '../settings/queries';

const EDGE_PX = 4;
const YEARS_BACK = 120;
const YEARS_AHEAD = 10;

// The value a typed text gives: empty, a complete day, or the masked text.
export function dateValueOfTyping(typed: string): string {
  const masked = maskDateTyping(typed);
  if (masked === '') return '';
  return displayToDay(masked) ?? masked;
}

// A year-first text whose day has one digit so far: its second digit may
// still come, so the text stays as typed until then or until the field is left.
const YEAR_FIRST_OPEN_DAY = /^\d{4}[/.\-\s]\d{1,2}[/.\-\s]\d$/;

// The value while the user types: as dateValueOfTyping, except for a year-first
// date whose day is not finished yet.
export function dateValueWhileTyping(raw: string): string {
  return YEAR_FIRST_OPEN_DAY.test(toWesternDigits(raw).trim()) ? raw.trim() : dateValueOfTyping(raw);
}

// What was really typed. The field shows the masked text, so the keystrokes
// are read off it: what the box holds beyond the text it showed is added to
// what was typed before; any other change (a deletion, an edit inside, a
// value set from outside since) starts again from the box's text. Masking the
// shown text instead would turn "1985" into "19/85" before the "-" arrives.
export function nextTyping(last: { raw: string; shown: string }, shown: string, boxText: string): string {
  if (last.shown === shown && boxText.length > shown.length && boxText.startsWith(shown))
    return last.raw + boxText.slice(shown.length);
  return boxText;
}

// The text a value shows, in the clinic's digits.
export function dateTextOfValue(value: string, digits: FormatPrefs['digits']): string {
  const shown = isCalendarDay(value) ? (dayToDisplay(value) ?? value) : value;
  return digits === 'arab' ? toArabicDigits(shown) : shown;
}

function useWeekStart(given?: number): number {
  const { data } = useQuery({ ...clinicSettingsQuery(), enabled: given === undefined });
  return given ?? data?.settings?.weekStart ?? 6;
}

interface CalendarProps {
  value: string;
  min?: string;
  max?: string;
  weekStart: number;
  prefs: FormatPrefs;
  anchor: HTMLElement;
  onPick: (day: string) => void;
  onClose: () => void;
}

function MonthCalendar({ value, min, max, weekStart, prefs, anchor, onPick, onClose }: CalendarProps) {
  const { t } = useTranslation();
  const today = todayInZone(prefs.timeZone);
  const [shown, setShown] = useState(
    () => (isCalendarDay(value) ? value : max && isCalendarDay(max) ? max : today).slice(0, 8) + '01',
  );
  const panel = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ visibility: 'hidden' });

  // Inside a dialog (a transformed, scrolling box) a fixed popup would be
  // placed and clipped by the dialog: there it opens in the flow, under the field.
  const inDialog = anchor.closest('[role="dialog"]') !== null;
  useLayoutEffect(() => {
    if (inDialog) {
      setStyle({ position: 'relative', marginTop: EDGE_PX });
      return;
    }
    const field = anchor.getBoundingClientRect();
    const box = panel.current!.getBoundingClientRect();
    const rtl = document.documentElement.dir === 'rtl';
    let left = rtl ? field.right - box.width : field.left;
    left = Math.min(Math.max(left, EDGE_PX), window.innerWidth - box.width - EDGE_PX);
    const below = field.bottom + EDGE_PX;
    let top = below + box.height + EDGE_PX <= window.innerHeight ? below : field.top - box.height - EDGE_PX;
    top = Math.min(Math.max(top, EDGE_PX), window.innerHeight - box.height - EDGE_PX);
    setStyle({ position: 'fixed', top, left });
  }, [anchor, shown, inDialog]);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!panel.current?.contains(event.target as Node) && !anchor.contains(event.target as Node)) onClose();
    };
    // Escape closes the calendar alone: caught on the window before a
    // surrounding dialog sees it, so what was typed there stays.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      event.preventDefault();
      onClose();
    };
    document.addEventListener('pointerdown', onPointer);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [anchor, onClose]);

  const year = Number(shown.slice(0, 4));
  const month = Number(shown.slice(5, 7));
  const currentYear = Number(today.slice(0, 4));
  const firstYear = min && isCalendarDay(min) ? Number(min.slice(0, 4)) : currentYear - YEARS_BACK;
  const lastYear = max && isCalendarDay(max) ? Number(max.slice(0, 4)) : currentYear + YEARS_AHEAD;
  const years: number[] = [];
  for (let y = Math.max(lastYear, year); y >= Math.min(firstYear, year); y -= 1) years.push(y);
  const monthName = new Intl.DateTimeFormat(localeOf(prefs), { month: 'long', timeZone: 'UTC' });
  const allowed = (day: string) => (!min || day >= min) && (!max || day <= max);
  const rtl = prefs.lang === 'ar';
  const Previous = rtl ? ChevronRight : ChevronLeft;
  const Next = rtl ? ChevronLeft : ChevronRight;
  const button = 'rounded-md p-1 hover:bg-slate-100';

  return (
    <div
      ref={panel}
      style={style}
      role="dialog"
      aria-label={t('pickers.calendar')}
      className="z-50 w-72 rounded-lg border border-slate-200 bg-white p-3 shadow-lg"
      data-testid="date-calendar"
    >
      <div className="mb-2 flex items-center gap-1">
        <button
          type="button"
          className={button}
          aria-label={t('pickers.previousMonth')}
          title={t('pickers.previousMonth')}
          onClick={() => setShown(addMonths(shown, -1))}
        >
          <Previous aria-hidden="true" className="size-4" />
        </button>
        <select
          aria-label={t('pickers.month')}
          className="flex-1 rounded border border-slate-300 px-1 py-0.5 text-sm"
          value={month}
          onChange={(event) => setShown(`${String(year).padStart(4, '0')}-${event.target.value.padStart(2, '0')}-01`)}
        >
          {Array.from({ length: 12 }, (_, index) => (
            <option key={index} value={index + 1}>
              {monthName.format(Date.UTC(2000, index, 15))}
            </option>
          ))}
        </select>
        <select
          aria-label={t('pickers.year')}
          className="rounded border border-slate-300 px-1 py-0.5 text-sm"
          value={year}
          onChange={(event) => setShown(`${event.target.value.padStart(4, '0')}-${shown.slice(5, 7)}-01`)}
        >
          {years.map((y) => (
            <option key={y} value={y}>
              {formatPlain(y, prefs)}
            </option>
          ))}
        </select>
        <button
          type="button"
          className={button}
          aria-label={t('pickers.nextMonth')}
          title={t('pickers.nextMonth')}
          onClick={() => setShown(addMonths(shown, 1))}
        >
          <Next aria-hidden="true" className="size-4" />
        </button>
      </div>
      <div className="grid grid-cols-7 text-center text-xs text-slate-500">
        {weekdayOrder(weekStart).map((weekday) => (
          <div key={weekday}>{weekdayName(weekday, prefs.lang, 'short')}</div>
        ))}
      </div>
      <div className="grid grid-cols-7 gap-0.5 text-center text-sm">
        {monthGrid(shown, weekStart)
          .flat()
          .map((day) => {
            const inMonth = day.slice(0, 7) === shown.slice(0, 7);
            const picked = day === value;
            return (
              <button
                key={day}
                type="button"
                disabled={!allowed(day)}
                aria-pressed={picked}
                aria-current={day === today ? 'date' : undefined}
                onClick={() => onPick(day)}
                className={`rounded-md py-1 disabled:opacity-30 ${inMonth ? '' : 'text-slate-500'} ${picked ? 'bg-sky-700 text-white' : 'hover:bg-slate-100'} ${day === today ? 'ring-1 ring-sky-700' : ''}`}
              >
                {formatPlain(Number(day.slice(8)), prefs)}
              </button>
            );
          })}
      </div>
      <div className="mt-2 flex justify-between">
        <button
          type="button"
          className="text-sm text-sky-800 hover:underline disabled:opacity-40"
          disabled={!allowed(today)}
          onClick={() => onPick(today)}
        >
          {t('pickers.today')}
        </button>
        <button type="button" className="text-sm text-slate-600 hover:underline" onClick={onClose}>
          {t('common.close')}
        </button>
      </div>
    </div>
  );
}

export function DateField({
  name,
  label,
  hint,
  min,
  max,
  weekStart,
}: {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
  min?: string;
  max?: string;
  weekStart?: number;
}) {
  const { t } = useTranslation();
  const { control } = useFormContext();
  const prefs = useFormatPrefs();
  const start = useWeekStart(weekStart);
  const wrapper = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const typing = useRef({ raw: '', shown: '' });
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(controlProps) => (
        <Controller
          control={control}
          name={name}
          render={({ field }) => (
            <div ref={wrapper} className="relative">
              <input
                {...controlProps}
                ref={field.ref}
                name={field.name}
                onBlur={() => {
                  // Left with a year-first date's one-digit day: that is the whole day.
                  const value = String(field.value ?? '');
                  if (YEAR_FIRST_OPEN_DAY.test(toWesternDigits(value))) field.onChange(dateValueOfTyping(value));
                  field.onBlur();
                }}
                dir="ltr"
                inputMode="numeric"
                maxLength={10}
                autoComplete="off"
                placeholder={t('pickers.datePlaceholder')}
                className={`${INPUT_CLASS} pr-9`}
                value={dateTextOfValue(String(field.value ?? ''), prefs.digits)}
                onChange={(event) => {
                  const shown = dateTextOfValue(String(field.value ?? ''), prefs.digits);
                  const raw = nextTyping(typing.current, shown, event.target.value);
                  const value = dateValueWhileTyping(raw);
                  typing.current = { raw, shown: dateTextOfValue(value, prefs.digits) };
                  field.onChange(value);
                }}
              />
              <button
                type="button"
                aria-label={t('pickers.openCalendar')}
                className="absolute right-0 top-0 flex h-[2.125rem] items-center px-2 text-slate-500 hover:text-slate-800"
                ref={opener}
                aria-expanded={open}
                onClick={() => setOpen((was) => !was)}
              >
                <CalendarDays aria-hidden="true" className="size-4" />
              </button>
              {open && wrapper.current && (
                <MonthCalendar
                  value={String(field.value ?? '')}
                  min={min}
                  max={max}
                  weekStart={start}
                  prefs={prefs}
                  anchor={wrapper.current}
                  onPick={(day) => {
                    field.onChange(day);
                    setOpen(false);
                  }}
                  onClose={() => {
                    setOpen(false);
                    opener.current?.focus();
                  }}
                />
              )}
            </div>
          )}
        />
      )}
    </FieldFrame>
  );
}
