// The about page's diagnostics section: the report's preview, saving it to a
// file, sending it to support, and the log folder.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { toAppError } from '../../lib/client/app_error';
import { useErrorText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';

type Result = { tone: 'success' | 'danger'; text: string } | null;

export const DIAG_PREVIEW_KEY = ['diag-preview'] as const;

// Stale at once, so every opening reads the report again; the text read
// before stays on screen meanwhile.
function diagPreviewQuery() {
  return queryOptions<string>({ queryKey: DIAG_PREVIEW_KEY, queryFn: () => commands.diagPreview<string>(), staleTime: 0 });
}

export function DiagnosticsSection() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [previewOpen, setPreviewOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<Result>(null);
  const preview = useQuery({ ...diagPreviewQuery(), enabled: previewOpen });

  const run = async (call: () => Promise<string | null>) => {
    setBusy(true);
    setResult(null);
    try {
      const text = await call();
      if (text) setResult({ tone: 'success', text });
    } catch (failure) {
      // The unknown computer's own text already says to save and send the file.
      const lead = toAppError(failure).code === 'cloud_unknown_device' ? t('diagnostics.notSent') : t('diagnostics.failed');
      setResult({ tone: 'danger', text: `${lead} ${errorText(failure)}` });
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    run(async () => ((await commands.diagSave<boolean>(t('diagnostics.save'))) === true ? t('diagnostics.saved') : null));
  const send = () =>
    run(async () => {
      await commands.diagSend();
      return t('diagnostics.sent');
    });
  const openLogs = () => {
    commands.diagOpenLogs().catch(() => undefined);
  };

  return (
    <section aria-labelledby="diagnostics-title" data-section="diagnostics" className="rounded-xl border border-slate-200 bg-white p-5">
      <h2 id="diagnostics-title" className="text-lg font-semibold text-slate-900">
        {t('diagnostics.title')}
      </h2>
      <p className="mt-1 text-sm text-slate-600">{t('diagnostics.intro')}</p>
      <div className="mt-4 flex flex-wrap gap-2">
        <Button variant="secondary" aria-expanded={previewOpen} onClick={() => setPreviewOpen((open) => !open)}>
          {t('diagnostics.preview')}
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => void save()}>
          {t('diagnostics.save')}
        </Button>
        <Button disabled={busy} onClick={() => void send()}>
          {t('diagnostics.send')}
        </Button>
        <Button variant="secondary" onClick={openLogs}>
          {t('diagnostics.openLogs')}
        </Button>
      </div>
      <p className="mt-2 text-sm text-slate-600">{t('diagnostics.sendHint')}</p>
      {result && (
        <div className="mt-3" data-testid="diagnostics-result">
          <Callout tone={result.tone}>{result.text}</Callout>
        </div>
      )}
      {previewOpen && (
        <pre
          dir="ltr"
          tabIndex={0}
          data-testid="diagnostics-preview"
          className="mt-3 max-h-96 overflow-auto whitespace-pre rounded-md border border-slate-200 bg-slate-50 p-3 text-start text-xs"
        >
          {preview.data ?? '…'}
        </pre>
      )}
    </section>
  );
}
