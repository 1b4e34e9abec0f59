// The clock behind waiting times, renewed on an interval so the texts move on
// without reloading data, and the text of a waited span.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';

export function useNow(intervalMs = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

export function waitedParts(since: number, now: number): { minutes: number } | { hours: number; minutes: number } {
  const total = Math.max(0, Math.floor((now - since) / 60_000));
  return total < 60 ? { minutes: total } : { hours: Math.floor(total / 60), minutes: total % 60 };
}

export function useWaitingTime(): (since: number, now: number) => string {
  const { t } = useTranslation();
  const format = useFormat();
  return (since, now) => {
    const parts = waitedParts(since, now);
    if (!('hours' in parts)) return t('queue.minutes', { count: parts.minutes, n: format.plain(parts.minutes) });
    const padded = String(parts.minutes).padStart(2, '0');
    return t('queue.hours', {
      h: format.plain(parts.hours),
      m: format.prefs.digits === 'arab' ? padded.replace(/\d/g, (digit) => '٠١٢٣٤٥٦٧٨٩'[Number(digit)]) : padded,
    });
  };
}
