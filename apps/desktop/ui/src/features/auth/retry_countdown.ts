// After a refusal for too many failed attempts the screens wait out the
// throttle: the submit button stays disabled and the alert counts the
// seconds down. The program lets attempts through again at most 30 seconds
// after the newest failure, which this refusal followed.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toAppError } from '../../lib/client/app_error';
import { TEXT_NUMBERS } from '../../lib/i18n/text_numbers';
import { useFormat } from '../../shared/format/useFormat';

export function secondsLeft(until: number, now: number): number {
  return Math.max(0, Math.ceil((until - now) / 1000));
}

export function useRetryCountdown() {
  const { t } = useTranslation();
  const format = useFormat();
  const [until, setUntil] = useState<number | null>(null);
  const [left, setLeft] = useState(0);

  useEffect(() => {
    if (until === null) return undefined;
    const tick = () => {
      const seconds = secondsLeft(until, Date.now());
      setLeft(seconds);
      if (seconds === 0) setUntil(null);
    };
    tick();
    const timer = window.setInterval(tick, 1000);
    return () => window.clearInterval(timer);
  }, [until]);

  // Starts the wait after a refusal by the throttle; true when it was one, so
  // the screen shows the countdown instead of a text of its own.
  const failed = useCallback((failure: unknown): boolean => {
    if (toAppError(failure).code !== 'too_many_attempts') return false;
    const end = Date.now() + TEXT_NUMBERS.waitSeconds * 1000;
    setUntil(end);
    setLeft(secondsLeft(end, Date.now()));
    return true;
  }, []);

  return {
    waiting: left > 0,
    failed,
    text: t('errors.too_many_attempts', { waitSeconds: format.plain(left) }),
  };
}
