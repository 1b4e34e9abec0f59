// The cloud sync card: the link's state with "Sync now", the last exchange,
// held-back batches, clock warnings, the conflicts link and the devices.
import { useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SYNC_STATUS_KEY } from '../../lib/cache/status_queries';
import { toAppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { CloudStateBadge, CloudStateHint } from './CloudStateBadge';
import { cloudState, refusedState } from './cloud_state';
import { SyncCard } from './SyncCard';
import { devicesLine, minutesAhead, resultLine, showsConflictsLink, type SyncStatus } from './status';

export function StatusCard({ status }: { status: SyncStatus }) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const user = useSignedInUser();
  const [running, setRunning] = useState(false);
  // The failure of a run asked for by hand, with its code.
  const [error, setError] = useState<{ code: string; text: string } | null>(null);
  const [repairing, setRepairing] = useState(false);
  const [repairError, setRepairError] = useState<string | null>(null);
  const configured = status.relay !== 'none';
  const state = cloudState(status);
  const n = format.number;

  const syncNow = async () => {
    setError(null);
    setRunning(true);
    try {
      await commands.syncRunNow();
      notify(t('sync.done'));
    } catch (failure) {
      // Asked for by hand: the answer says what to do, not that it will go on by itself.
      const code = toAppError(failure).code;
      setError({ code, text: code === 'sync_offline' ? t('sync.offlineNow') : errorText(failure) });
    } finally {
      setRunning(false);
      void client.invalidateQueries({ queryKey: SYNC_STATUS_KEY });
    }
  };

  const repair = async () => {
    setRepairError(null);
    setRepairing(true);
    try {
      const report = await commands.syncRepairClock<{ entries: number }>();
      notify(t('sync.ownAhead.repaired', { n: n(report.entries) }));
    } catch (failure) {
      setRepairError(errorText(failure));
    } finally {
      setRepairing(false);
      void client.invalidateQueries({ queryKey: SYNC_STATUS_KEY });
    }
  };

  const last = status.last ? resultLine(t, n, status.last) : null;
  const stampsAhead = user.isOwner && status.clockHealth.unsyncedFutureEntries > 0;
  const { counts } = status;
  return (
    <SyncCard
      title={t('sync.statusTitle')}
      name="sync-status"
      actions={
        <Button
          onClick={() => void syncNow()}
          disabled={running || status.busy || !configured}
          busy={running || status.busy}
          icon={<RefreshCw aria-hidden="true" className="size-4" />}
        >
          {t('sync.now')}
        </Button>
      }
    >
      <div className="flex flex-wrap items-center gap-2 text-sm text-slate-700">
        <CloudStateBadge state={state} />
        <span data-field="last-sync">
          {status.lastSuccessAt !== null
            ? t('sync.lastSync', { when: format.dateTime(status.lastSuccessAt) })
            : t(configured ? 'sync.neverSyncedCloud' : 'sync.neverSynced')}
        </span>
      </div>
      <CloudStateHint state={state} />
      {/* A failure the state's notice above already explains is not said twice. */}
      {error && refusedState(error.code) !== state && <Callout tone="danger">{error.text}</Callout>}
      {status.last && last && (
        <p className="text-sm text-slate-700" data-field="last-result">
          {t('sync.lastResult', { when: format.dateTime(status.last.at) })} {last.main}
          {last.images && <span className="text-slate-500"> · {last.images}</span>}
        </p>
      )}
      {status.quarantined.map((q) => (
        <Callout key={q.device} tone="warning">
          {t('sync.quarantine.body', { device: q.device, count: q.batches })}
        </Callout>
      ))}
      {(status.ownClockAheadMs !== null || stampsAhead) && (
        <Callout tone="warning">
          <p className="font-semibold">{t('sync.ownAhead.title')}</p>
          {status.ownClockAheadMs !== null && <p>{t('sync.ownAhead.body')}</p>}
          {stampsAhead && (
            <div className="mt-2 flex flex-col items-start gap-2">
              <p>{t('sync.ownAhead.stamps')}</p>
              <Button variant="secondary" busy={repairing} disabled={repairing} onClick={() => void repair()}>
                {t('sync.ownAhead.repair')}
              </Button>
            </div>
          )}
        </Callout>
      )}
      {repairError && <Callout tone="danger">{repairError}</Callout>}
      {status.clockWarnings.map((w, index) => (
        <Callout key={`${w.device}-${index}`} tone="warning">
          {t('sync.clockWarning', { device: w.device, minutes: n(minutesAhead(w.aheadMs)) })}
        </Callout>
      ))}
      {showsConflictsLink(counts) && (
        <Callout tone="info">
          <Link to="/conflicts" className="text-sky-800 underline underline-offset-2">
            {t('sync.lookAtConflicts', {
              schedule: n(counts.schedule),
              numbers: n(counts.numbers),
              overwritten: n(counts.overwritten),
              duplicates: n(counts.duplicates),
            })}
          </Link>
        </Callout>
      )}
      <p className="text-sm text-slate-600" data-field="devices">
        {devicesLine(t, status.devices, state === 'removed')}
      </p>
    </SyncCard>
  );
}
