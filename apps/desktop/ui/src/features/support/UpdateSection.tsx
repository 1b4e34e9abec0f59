// The about page's update section: the running version, the last check and a
// check on demand whose answer replaces the cached update status.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UPDATE_STATUS_KEY, useUpdateStatus } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Ltr } from '../../shared/ui/Ltr';
import type { UpdateStatus } from './update_status';

type CheckMessage = 'update.offline' | 'update.signature' | 'update.upToDate' | null;

// After a check: nothing with an update, else a release that did not verify,
// or offline for any other failure.
export function checkMessage(answer: UpdateStatus): CheckMessage {
  if (answer.available) return null;
  if (answer.lastError === 'update_signature') return 'update.signature';
  return answer.lastError ? 'update.offline' : 'update.upToDate';
}

export function UpdateSection() {
  const { t } = useTranslation();
  const format = useFormat();
  const client = useQueryClient();
  const { data: status } = useUpdateStatus<UpdateStatus>();
  const [checking, setChecking] = useState(false);
  const [message, setMessage] = useState<CheckMessage>(null);

  const check = async () => {
    setChecking(true);
    setMessage(null);
    try {
      const answer = await commands.updateCheck<UpdateStatus>();
      client.setQueryData(UPDATE_STATUS_KEY, answer);
      setMessage(checkMessage(answer));
    } catch {
      // A failed call shows nothing; the button is usable again.
    } finally {
      setChecking(false);
    }
  };

  const lastCheck = status?.lastCheckMs ? format.dateTime(status.lastCheckMs) : t('update.never');
  const notConfigured = status?.configured === false;

  return (
    <section
      aria-labelledby="about-title"
      data-section="update"
      className="rounded-xl border border-slate-200 bg-white p-5"
    >
      <h1 id="about-title" className="text-2xl font-semibold text-slate-900">
        {t('nav.about')}
      </h1>
      <dl className="mt-4 grid grid-cols-[max-content_1fr] gap-x-6 gap-y-2 text-sm">
        <dt className="text-slate-600">{t('update.version')}</dt>
        <dd data-testid="current-version">
          <Ltr>{status?.currentVersion ?? '—'}</Ltr>
        </dd>
        <dt className="text-slate-600">{t('update.lastCheck')}</dt>
        <dd data-testid="last-check">{lastCheck}</dd>
      </dl>
      <p className="mt-4 text-sm text-slate-600">{t('update.preBackup')}</p>
      <div className="mt-4 flex flex-wrap items-center gap-3">
        <Button onClick={() => void check()} disabled={checking || notConfigured} busy={checking}>
          {checking ? t('update.checking') : t('update.checkNow')}
        </Button>
        {notConfigured && <span className="text-sm text-slate-600">{t('update.notConfigured')}</span>}
        {status?.available && (
          <span className="text-sm font-medium text-sky-900">
            {t('update.available', { version: status.available.version })}
          </span>
        )}
      </div>
      {status?.installed === false && (
        <p className="mt-3 text-sm text-slate-700" data-testid="not-installed">
          {t('update.notInstalled')}
        </p>
      )}
      {message && (
        <p role="status" className="mt-3 text-sm">
          {t(message)}
        </p>
      )}
    </section>
  );
}
