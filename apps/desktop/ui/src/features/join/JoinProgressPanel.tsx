// The progress block of a running join: a headline for the phase (or the
// countdown while the internet is away), then, once the download is counted,
// a bar with parts, and the megabytes and the time left once known; always the note that the
// join survives a cut and a Stop button. A polite live region, so screen
// readers hear the changes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { megabytes } from './join_types';
import type { JoinProgress, RecordsProgress } from './useJoinProgress';

// From the bytes when they are counted, else from the batches; whole, at most 100.
export function joinPercent(progress: JoinProgress | undefined): number {
  if (!progress) return 0;
  const share =
    progress.bytesTotal > 0
      ? progress.bytesDone / progress.bytesTotal
      : progress.batchesTotal > 0
        ? progress.batchesDone / progress.batchesTotal
        : 0;
  return Math.min(100, Math.round(share * 100));
}

// Whole minutes, at least one; none while the runner cannot tell.
export function minutesLeft(etaMs: number | null | undefined): number | null {
  if (etaMs === null || etaMs === undefined) return null;
  return Math.max(1, Math.round(etaMs / 60_000));
}

function Bar({ percent, label }: { percent: number; label: string }) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className="h-1.5 w-full overflow-hidden rounded-full bg-slate-200"
    >
      <div className="h-full rounded-full bg-[#1f5f8b]" style={{ width: `${percent}%` }} />
    </div>
  );
}

function Headline({ text }: { text: string }) {
  return (
    <p className="flex items-center gap-2 font-medium text-slate-900">
      <Spinner />
      <span>{text}</span>
    </p>
  );
}

export function JoinProgressPanel({ progress, onStop }: { progress: JoinProgress | undefined; onStop: () => void }) {
  const { t } = useTranslation();
  const format = useFormat();
  // Stop is heard only between two parts of the download: until the run
  // answers, the block says so and Stop is not offered again.
  const [stopping, setStopping] = useState(false);
  const n = format.number;
  const phase = progress?.phase ?? 'planning';
  const headline = stopping
    ? t('join.progress.stopping')
    : phase === 'waiting' && progress?.retryInS !== null && progress?.retryInS !== undefined
      ? t('join.progress.waiting', { count: progress.retryInS, s: n(progress.retryInS) })
      : t(`join.progress.${phase}`);
  const minutes = minutesLeft(progress?.etaMs);
  const counted = progress !== undefined && progress.batchesTotal > 0;
  // A figure the runner has not got yet is left out rather than shown as
  // "0 of 0 MB" or a guess that never comes.
  const totalMb = megabytes(progress?.bytesTotal ?? 0);
  return (
    <div
      role="status"
      aria-live="polite"
      data-join-progress=""
      className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-4"
    >
      <Headline text={headline} />
      {counted && (
        <>
          <Bar percent={joinPercent(progress)} label={headline} />
          <p className="flex flex-wrap gap-x-4 gap-y-1 text-sm text-slate-700">
            <span>{t('join.progress.parts', { done: n(progress.batchesDone), total: n(progress.batchesTotal) })}</span>
            {totalMb > 0 && (
              <span>
                {t('join.progress.size', {
                  done: n(Math.min(totalMb, megabytes(progress.bytesDone))),
                  total: n(totalMb),
                })}
              </span>
            )}
            {minutes !== null && <span>{t('join.progress.eta', { n: n(minutes) })}</span>}
          </p>
        </>
      )}
      <p className="text-sm text-slate-500">{t('join.progress.safe')}</p>
      <div>
        <Button
          variant="secondary"
          disabled={stopping}
          onClick={() => {
            setStopping(true);
            onStop();
          }}
        >
          {t('join.progress.stop')}
        </Button>
      </div>
    </div>
  );
}

// The file way's progress: the records of the sync file being added.
export function FileJoinProgress({ progress }: { progress: RecordsProgress | undefined }) {
  const { t } = useTranslation();
  const format = useFormat();
  const phase = progress?.phase;
  const headline =
    phase === 'applying'
      ? t('join.progress.fileApplying')
      : phase === 'checkpoint'
        ? t('join.progress.fileCheckpoint')
        : t('join.progress.file');
  const counted = progress !== undefined && progress.total > 0;
  return (
    <div
      role="status"
      aria-live="polite"
      data-join-progress="file"
      className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-4"
    >
      <Headline text={headline} />
      {counted && (
        <>
          <Bar percent={Math.min(100, Math.round((progress.done / progress.total) * 100))} label={headline} />
          <p className="text-sm text-slate-700">
            {t('join.progress.records', { done: format.number(progress.done), total: format.number(progress.total) })}
          </p>
        </>
      )}
    </div>
  );
}
