// The quick sync by flash drive: this computer's changes onto the drive, then
// the other computers' changes from it. Guards only its own two buttons.
import { useQueryClient } from '@tanstack/react-query';
import { Download, Upload } from 'lucide-react';
import { useState, type JSX } from 'react';
import { useTranslation } from 'react-i18next';
import { useJobProgress } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { SyncCard, SyncProgress } from './SyncCard';
import { clockWarningTexts, importedText, JOBS, type ExportSummary, type FileImportResult } from './status';

type Action = 'export' | 'import';

export function QuickSyncCard() {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const progress = useJobProgress(JOBS);
  const [running, setRunning] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [warnings, setWarnings] = useState<string[]>([]);
  const n = format.number;

  const start = async (action: Action) => {
    setRunning(action);
    setError(null);
    setSuccess(null);
    setWarnings([]);
    try {
      const title = t('sync.quick.pickDrive');
      if (action === 'export') {
        const answer = await commands.quickExport<ExportSummary | null>(title);
        if (answer) setSuccess(t('sync.quick.exported', { file: answer.fileName, rows: n(answer.rows) }));
      } else {
        const answer = await commands.quickImport<{ files: FileImportResult[] } | null>(title);
        if (answer) {
          if (answer.files.length === 0) {
            setSuccess(t('sync.quick.nothingNew'));
          } else {
            setSuccess(
              answer.files.map((file) => `${file.senderName ?? file.fileName}: ${importedText(t, n, file)}`).join('\n'),
            );
            // A file that leaves a gap stays said in the card, not only in a passing notice.
            const gaps = answer.files
              .filter((file) => (file.apply.gaps ?? []).length > 0)
              .map((file) => `${file.senderName ?? file.fileName}: ${t('sync.files.gap')}`);
            setWarnings([...clockWarningTexts(t, n, answer.files), ...gaps]);
            notify(t('sync.done'));
          }
        }
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(null);
      void client.invalidateQueries();
    }
  };

  const box = (action: Action, step: string, hint: string, label: string, icon: JSX.Element) => (
    <div className="flex min-w-0 flex-1 basis-56 flex-col items-start gap-2 rounded-lg border border-slate-200 p-4">
      <h3 className="font-medium text-slate-900">{step}</h3>
      <p className="text-sm text-slate-600">{hint}</p>
      <Button onClick={() => void start(action)} disabled={running !== null} busy={running === action} icon={icon}>
        {label}
      </Button>
    </div>
  );

  return (
    <SyncCard title={t('sync.quick.title')} hint={t('sync.quick.hint')} name="quick-sync">
      <div className="flex flex-wrap gap-3">
        {box(
          'export',
          t('sync.quick.step1'),
          t('sync.quick.step1Hint'),
          t('sync.quick.export'),
          <Upload aria-hidden="true" className="size-4" />,
        )}
        {box(
          'import',
          t('sync.quick.step2'),
          t('sync.quick.step2Hint'),
          t('sync.quick.import'),
          <Download aria-hidden="true" className="size-4" />,
        )}
      </div>
      {running !== null && <SyncProgress label={t('sync.progress')} progress={progress} />}
      {error && <Callout tone="danger">{error}</Callout>}
      {success && (
        <Callout tone="success">
          <span className="whitespace-pre-line">{success}</span>
        </Callout>
      )}
      {warnings.map((text, index) => (
        <Callout key={index} tone="warning">
          {text}
        </Callout>
      ))}
    </SyncCard>
  );
}
