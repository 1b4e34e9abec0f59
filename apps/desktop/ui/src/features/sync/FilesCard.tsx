// Sync files: export everything or the changes since the last export, and
// import one picked file after its preview. Guards only its own buttons.
import { useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useJobProgress } from '../../lib/cache/status_queries';
import { toAppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { SyncCard, SyncProgress } from './SyncCard';
import { importedText, JOBS, type ExportSummary, type FileImportResult, type PickedFile } from './status';

export function FilesCard() {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const client = useQueryClient();
  const progress = useJobProgress(JOBS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A backup picked here is named as one, with the way to where it is opened.
  const [backupPicked, setBackupPicked] = useState(false);
  const [summary, setSummary] = useState<ExportSummary | null>(null);
  const [picked, setPicked] = useState<PickedFile | null>(null);
  const [result, setResult] = useState<FileImportResult | null>(null);
  const n = format.number;
  // The import's button goes with the preview it stood in: its result's line takes the focus.
  const resultLine = useRef<HTMLParagraphElement>(null);
  const focusAfterImport = useFocusAfter(result);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setBackupPicked(false);
    try {
      await action();
    } catch (failure) {
      const backup = toAppError(failure).code === 'sync_file_is_backup';
      setBackupPicked(backup);
      setError(backup ? t('sync.files.isBackup') : errorText(failure));
    } finally {
      setBusy(false);
      void client.invalidateQueries();
    }
  };

  const exportFile = (mode: 'full' | 'sinceLast') =>
    run(async () => setSummary(await commands.fileExport<ExportSummary | null>(mode, t('sync.files.saveTitle'))));

  const pick = () =>
    run(async () => {
      setResult(null);
      setPicked(await commands.fileImportPick<PickedFile | null>(t('sync.files.pickTitle')));
    });

  const apply = () =>
    run(async () => {
      setResult(await commands.fileImportApply<FileImportResult>());
      focusAfterImport(() => resultLine.current);
      setPicked(null);
    });

  return (
    <SyncCard title={t('sync.files.title')} hint={t('sync.files.hint')} name="sync-files">
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" disabled={busy} onClick={() => void exportFile('full')}>
          {t('sync.files.exportFull')}
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => void exportFile('sinceLast')}>
          {t('sync.files.exportSince')}
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => void pick()}>
          {t('sync.files.import')}
        </Button>
      </div>
      {busy && <SyncProgress label={t('sync.progress')} progress={progress} />}
      {error && (
        <Callout tone="danger">
          <p>{error}</p>
          {backupPicked && (
            <Link to="/backup" className="text-sky-800 underline underline-offset-2">
              {t('sync.files.toRestore')}
            </Link>
          )}
        </Callout>
      )}
      {summary && (
        <Callout tone="success">
          {t('sync.files.exported', { file: summary.fileName, rows: n(summary.rows), images: n(summary.blobs ?? 0) })}
        </Callout>
      )}
      {picked &&
        (picked.sameOrg ? (
          <Callout tone="info">
            <div className="flex flex-col items-start gap-2">
              <p>
                {t('sync.files.picked', {
                  file: picked.fileName,
                  from: picked.senderName ?? '?',
                  rows: n(picked.rows),
                  when: format.dateTime(picked.createdAt),
                  kind: picked.full ? t('sync.files.kindFull') : t('sync.files.kindQuick'),
                })}
              </p>
              <Button disabled={busy} onClick={() => void apply()}>
                {t('sync.files.apply')}
              </Button>
            </div>
          </Callout>
        ) : (
          <Callout tone="danger">{t('errors.sync_other_org')}</Callout>
        ))}
      {result && (
        <Callout tone="success">
          <p ref={resultLine} tabIndex={-1} data-import-result="">
            {importedText(t, n, result)}
          </p>
          {(result.apply.gaps ?? []).length > 0 && <p>{t('sync.files.gap')}</p>}
          {(result.blobsMissing ?? 0) > 0 && <p>{t('sync.files.imagesMissing', { count: result.blobsMissing })}</p>}
        </Callout>
      )}
    </SyncCard>
  );
}
