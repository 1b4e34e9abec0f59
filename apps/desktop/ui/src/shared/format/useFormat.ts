// The format preferences of this moment (interface language, the clinic's
// digits and time zone from the bootstrap answer) and formatters bound to them.
import { useMemo } from 'react';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useLanguage } from '../../lib/i18n/hooks';
import { formatDateTime, formatDay, formatMinuteOfDay } from './datetime';
import { formatMoney } from './money';
import { formatNumber, formatPlain } from '../../lib/format/numbers';
import { DEFAULT_TIME_ZONE, digitsOf, type FormatPrefs } from '../../lib/format/prefs';

export function useFormatPrefs(): FormatPrefs {
  const lang = useLanguage();
  const { data } = useBootstrap();
  const digits = digitsOf(data?.digits);
  const timeZone = data?.timezone || DEFAULT_TIME_ZONE;
  return useMemo(() => ({ lang, digits, timeZone }), [lang, digits, timeZone]);
}

export function useFormat() {
  const prefs = useFormatPrefs();
  return useMemo(
    () => ({
      prefs,
      number: (value: number) => formatNumber(value, prefs),
      plain: (value: number | null | undefined) =>
        value === null || value === undefined ? '—' : formatPlain(value, prefs),
      date: (day: string) => formatDay(day, prefs),
      money: (piastres: number) => formatMoney(piastres, prefs),
      dateTime: (instant: number, overrides?: Intl.DateTimeFormatOptions) => formatDateTime(instant, prefs, overrides),
      clock: (minute: number) => formatMinuteOfDay(minute, prefs),
    }),
    [prefs],
  );
}
