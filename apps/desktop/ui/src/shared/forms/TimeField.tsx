// The time field: hour, minute and period selects over an "HH:MM" value (or
// an empty text); with endOfDay, 12 AM at minute 0 means "24:00".
import type { ReactNode } from 'react';
import { Controller, useFormContext } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { clockToParts, partsToClock } from '../format/clock';
import { toArabicDigits } from '../../lib/format/digits';
import { useFormatPrefs } from '../format/useFormat';
import { FieldFrame } from './FieldFrame';

// The minute choices: every multiple of the step below 60, plus the value's own minute.
export function minuteChoices(stepMin: number, own?: number): number[] {
  const step = Math.min(60, Math.max(1, Math.floor(stepMin) || 1));
  const minutes = new Set<number>();
  for (let minute = 0; minute < 60; minute += step) minutes.add(minute);
  if (own !== undefined) minutes.add(own);
  return [...minutes].sort((a, b) => a - b);
}

export function TimeField({
  name,
  label,
  hint,
  stepMin = 5,
  endOfDay = false,
}: {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
  stepMin?: number;
  endOfDay?: boolean;
}) {
  const { t } = useTranslation();
  const { control } = useFormContext();
  const { digits, lang } = useFormatPrefs();
  const rtl = lang === 'ar';
  const shown = (text: string) => (digits === 'arab' ? toArabicDigits(text) : text);
  const select = 'rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm aria-[invalid=true]:border-red-500';
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(controlProps) => (
        <Controller
          control={control}
          name={name}
          render={({ field }) => {
            const parts = clockToParts(String(field.value ?? ''));
            const update = (next: { hour?: number | null; minute?: number; pm?: boolean }) => {
              if (next.hour === null) return field.onChange('');
              const merged = {
                hour: next.hour ?? parts?.hour ?? 12,
                minute: next.minute ?? parts?.minute ?? 0,
                pm: next.pm ?? parts?.pm ?? false,
              };
              field.onChange(partsToClock(merged, endOfDay));
            };
            // Hour and minute always read left to right; the period follows the
            // time in the page's reading order, drawn on its left in Arabic. Tab
            // meets them in that order too: hour, minute, then the period.
            const period = (
              <select
                aria-labelledby={`${controlProps.id}-label ${controlProps.id}-period`}
                aria-invalid={controlProps['aria-invalid']}
                data-period=""
                className={`${select} ${rtl ? 'order-first' : ''}`}
                value={parts?.pm ? 'pm' : 'am'}
                onChange={(event) => update({ pm: event.target.value === 'pm' })}
              >
                <option value="am">{t('pickers.am')}</option>
                <option value="pm">{t('pickers.pm')}</option>
              </select>
            );
            return (
              <div className="flex gap-1" dir="ltr" ref={field.ref}>
                {/* Each select is named by the field and its part ("From hour"), so two times in one row stay apart. */}
                <span id={`${controlProps.id}-hour`} hidden>
                  {t('pickers.hour')}
                </span>
                <span id={`${controlProps.id}-minute`} hidden>
                  {t('pickers.minute')}
                </span>
                <span id={`${controlProps.id}-period`} hidden>
                  {t('pickers.period')}
                </span>
                <select
                  {...controlProps}
                  aria-labelledby={`${controlProps.id}-label ${controlProps.id}-hour`}
                  className={select}
                  value={parts ? parts.hour : ''}
                  onChange={(event) => update({ hour: event.target.value === '' ? null : Number(event.target.value) })}
                >
                  <option value="">--</option>
                  {Array.from({ length: 12 }, (_, index) => (
                    <option key={index + 1} value={index + 1}>
                      {shown(String(index + 1))}
                    </option>
                  ))}
                </select>
                <select
                  aria-labelledby={`${controlProps.id}-label ${controlProps.id}-minute`}
                  aria-invalid={controlProps['aria-invalid']}
                  className={select}
                  value={parts ? parts.minute : 0}
                  onChange={(event) => update({ minute: Number(event.target.value) })}
                >
                  {minuteChoices(stepMin, parts?.minute).map((minute) => (
                    <option key={minute} value={minute}>
                      {shown(String(minute).padStart(2, '0'))}
                    </option>
                  ))}
                </select>
                {period}
              </div>
            );
          }}
        />
      )}
    </FieldFrame>
  );
}
