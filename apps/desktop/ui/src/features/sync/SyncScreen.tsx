// The sync screen (route /sync): the cloud sync state, the quick sync by
// flash drive, sync files, the owner's automatic sync and the recent runs.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useSyncStatus } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { Spinner } from '../../shared/ui/Spinner';
import { FilesCard } from './FilesCard';
import { HistoryCard } from './HistoryCard';
import { QuickSyncCard } from './QuickSyncCard';
import { RestoredComputerNotice } from './RestoredComputerNotice';
import { SettingsCard } from './SettingsCard';
import { StatusCard } from './StatusCard';
import type { SyncStatus } from './status';

export function SyncScreen() {
  const { t } = useTranslation();
  const user = useSignedInUser();
  const { data: status } = useSyncStatus<SyncStatus>();
  const touched = useRef(false);
  useEffect(() => {
    // Once per showing: the scheduler speeds up while someone looks here.
    if (touched.current) return;
    touched.current = true;
    commands.syncTouch().catch(() => undefined);
  }, []);

  return (
    <div data-screen="sync" className="mx-auto flex max-w-3xl flex-col gap-6">
      <header>
        <h1 className="text-2xl font-semibold text-slate-900">{t('sync.pageTitle')}</h1>
        <p className="mt-1 text-slate-600">{t('sync.pageHint')}</p>
      </header>
      {!status ? (
        <Spinner className="size-6" />
      ) : (
        <>
          <RestoredComputerNotice status={status} />
          <StatusCard status={status} />
          <QuickSyncCard />
          <FilesCard />
          {user.isOwner && <SettingsCard policy={status.policy} />}
          <HistoryCard />
        </>
      )}
    </div>
  );
}
