// How the last backup went, with a button to back up at once; on the backup
// screen and on the home screen, sharing one cached overview.
import { useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BACKUP_OVERVIEW_KEY, useBackupOverview } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { useRefocusAfterBusy } from '../../shared/ui/focus_after';
import { storedErrorText, type BackupOverview } from './overview';

export function BackupStatusCard() {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const client = useQueryClient();
  const { data } = useBackupOverview<BackupOverview>();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const card = useRef<HTMLElement>(null);
  // The button is disabled while the backup runs, which drops its focus.
  useRefocusAfterBusy(busy, () => card.current?.querySelector<HTMLElement>('button[data-backup-now]'));
  if (!data) return null;

  const backUpNow = async () => {
    setBusy(true);
    setError(null);
    try {
      await commands.backupRunNow();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      void client.invalidateQueries({ queryKey: BACKUP_OVERVIEW_KEY });
    }
  };

  const { status } = data;
  const danger =
    error ?? (status.lastError ? storedErrorText(t, (key) => i18n.exists(key), status.lastError) : null);
  return (
    <section ref={card} aria-label={t('backup.title')} data-card="backup-status" className="rounded-xl border border-slate-200 bg-white p-5">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-lg font-semibold text-slate-900">{t('backup.title')}</h2>
          <p className="text-sm text-slate-600" data-field="last-success">
            {status.lastSuccessAt !== null
              ? t('backup.lastSuccess', { when: format.dateTime(status.lastSuccessAt) })
              : t('backup.never')}
          </p>
        </div>
        <div className="flex items-center gap-3">
          <Button data-backup-now onClick={() => void backUpNow()} disabled={busy} busy={busy}>
            {busy ? t('backup.running') : t('backup.now')}
          </Button>
          <Link to="/backup" className="text-sm text-sky-800 underline underline-offset-2">
            {t('backup.manage')}
          </Link>
        </div>
      </div>
      {(data.warn || !data.folderAvailable || danger) && (
        <div className="mt-4 flex flex-col gap-3">
          {data.warn && (
            <Callout tone="warning">{status.lastSuccessAt !== null ? t('backup.warnOld') : t('backup.warnNever')}</Callout>
          )}
          {!data.folderAvailable && (
            <Callout tone="warning">
              {/* The path keeps its own direction inside the sentence. */}
              {t('backup.folderMissing', { folder: `\u2068${data.folder}\u2069` })}
            </Callout>
          )}
          {danger && <Callout tone="danger">{danger}</Callout>}
        </div>
      )}
    </section>
  );
}

