// Exporting the whole clinic to one workbook: the native side asks where to
// save, builds and writes it; the pane shows the saved file's rows per sheet.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useJobProgress } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { exportLabels, isRtl } from './labels';
import { PaneCard, PaneProgress } from './PaneCard';
import type { ExportAnswer } from './types';

export function ExportPane() {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const progress = useJobProgress('export');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ExportAnswer | null>(null);

  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await commands.exportRun<ExportAnswer | null>(exportLabels(i18n), isRtl(i18n), t('dataio.export.dialog'));
      // A closed dialog keeps what the last export showed.
      if (answer) setResult(answer);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PaneCard title={t('dataio.export.title')} hint={t('dataio.export.hint')}>
      {error && <Callout tone="danger">{error}</Callout>}
      <div className="flex flex-wrap items-center gap-3">
        <Button onClick={() => void run()} disabled={busy} busy={busy}>
          {busy ? t('dataio.export.running') : t('dataio.export.button')}
        </Button>
        <PaneProgress busy={busy} label={t('dataio.export.running')} progress={progress} />
      </div>
      {result && (
        <div className="flex flex-col gap-3">
          <Callout tone="success">
            <p>{t('dataio.export.done', { file: result.fileName, count: result.summary.totalRows, rows: format.number(result.summary.totalRows) })}</p>
          </Callout>
          <h3 className="font-medium text-slate-900">{t('dataio.export.sheets')}</h3>
          <ul className="flex flex-col gap-1 text-sm text-slate-800" data-testid="export-sheets">
            {result.summary.sheets.map((sheet) => (
              <li key={sheet.key} className="flex max-w-md justify-between gap-4">
                <span>{t(`xl.sheet.${sheet.key}`)}</span>
                <Ltr>{format.number(sheet.rows)}</Ltr>
              </li>
            ))}
          </ul>
        </div>
      )}
    </PaneCard>
  );
}
