// The clinic preferences that first-run setup asks for and the settings
// screen edits: tooth numbering, time zone, week start and closed days. They
// live in the surrounding schema form under the names toothNumbering,
// timezone, weekStart and weekendDays.
import { useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useLanguage } from '../../lib/i18n/hooks';
import { SelectField } from './fields';
import { useFieldError } from './useSchemaForm';
import { weekdayName, weekdayOrder } from '../format/calendar';
import { toArabicDigits } from '../../lib/format/digits';
import { useFormatPrefs } from '../format/useFormat';
import { timeZoneChoices, utcOffsetText, zoneNameKey } from '../format/zones';

export const TOOTH_NUMBERINGS = ['fdi', 'universal', 'palmer'] as const;
export const WEEK_STARTS = [6, 7, 1] as const;

// Ticking or unticking a day keeps the list sorted ascending.
export function toggledDays(days: readonly number[], day: number): number[] {
  const next = days.includes(day) ? days.filter((value) => value !== day) : [...days, day];
  return next.sort((a, b) => a - b);
}

function ClosedDays() {
  const { t } = useTranslation();
  const language = useLanguage();
  const { control, setValue } = useFormContext();
  const weekStart = Number(useWatch({ control, name: 'weekStart' }));
  const days = (useWatch({ control, name: 'weekendDays' }) as number[] | undefined) ?? [];
  const error = useFieldError('weekendDays');
  return (
    <fieldset className="flex flex-col gap-1" aria-invalid={error !== undefined}>
      <legend className="mb-1 text-sm font-medium text-slate-700">{t('settings.weekend')}</legend>
      <div className="flex flex-wrap gap-x-4 gap-y-2">
        {weekdayOrder(weekStart).map((day) => (
          <label key={day} className="inline-flex items-center gap-1.5 text-sm text-slate-800">
            <input
              type="checkbox"
              className="size-4"
              checked={days.includes(day)}
              onChange={() => setValue('weekendDays', toggledDays(days, day), { shouldValidate: true })}
            />
            {weekdayName(day, language, 'short')}
          </label>
        ))}
      </div>
      {error && (
        <p className="text-xs text-red-700" data-field-error="weekendDays">
          {error}
        </p>
      )}
    </fieldset>
  );
}

export function PreferenceFields() {
  const { t } = useTranslation();
  const language = useLanguage();
  const { control } = useFormContext();
  const timezone = useWatch({ control, name: 'timezone' }) as string | undefined;
  const { digits } = useFormatPrefs();
  // The city in the interface language, then its UTC offset kept left to
  // right inside a right-to-left label; the zone's id stays the value.
  const zoneLabel = (zone: string) => {
    const key = zoneNameKey(zone);
    const offset = utcOffsetText(zone);
    const shown = digits === 'arab' ? toArabicDigits(offset) : offset;
    return `${key ? t(key) : zone} (\u2066${shown}\u2069)`;
  };
  return (
    <div className="flex flex-col gap-4">
      <SelectField
        name="toothNumbering"
        label={t('settings.toothNumbering')}
        options={TOOTH_NUMBERINGS.map((value) => ({ value, label: t(`settings.tooth.${value}`) }))}
      />
      <SelectField
        name="timezone"
        dir={language === 'ar' ? 'rtl' : 'ltr'}
        label={t('settings.timezone')}
        options={timeZoneChoices(timezone).map((zone) => ({ value: zone, label: zoneLabel(zone) }))}
      />
      <SelectField
        name="weekStart"
        numeric
        label={t('settings.weekStart')}
        options={WEEK_STARTS.map((day) => ({ value: day, label: weekdayName(day, language, 'long') }))}
      />
      <ClosedDays />
    </div>
  );
}
