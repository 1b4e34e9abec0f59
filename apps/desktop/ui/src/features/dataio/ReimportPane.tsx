// Re-importing an edited export: pick the file, read the native preview of
// what would change, then confirm and apply it or cancel the native session.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useJobProgress } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { useRefocusAfterBusy } from '../../shared/ui/focus_after';
import { deviceLabel, issuerOverviewQuery } from '../issuer';
import { Ltr, ltrIsolate } from '../../shared/ui/Ltr';
import { forgetMigration } from './kept_state';
import { issueColumns, issueText } from './labels';
import { PaneCard, PaneProgress } from './PaneCard';
import {
  canApply,
  nothingToChange,
  type ReimportPreview,
  type ReimportResult,
  type ReimportSheetSummary,
} from './types';

type Count = 'create' | 'update' | 'unchanged' | 'protected' | 'notHere' | 'errors';
const COUNTS: Count[] = ['create', 'update', 'unchanged', 'protected', 'notHere', 'errors'];

export function ReimportPane() {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const progress = useJobProgress('reimport');
  const client = useQueryClient();
  // The call in progress; the pane is busy from a pick's dialog to its answer,
  // and from the apply's question to the apply's answer.
  const [phase, setPhase] = useState<'pick' | 'confirm' | 'apply' | null>(null);
  const busy = phase !== null;
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<ReimportPreview | null>(null);
  // A failed pick leaves the earlier preview (and the native session it came
  // from) in place; its file line then says it is the earlier file.
  const [previewStale, setPreviewStale] = useState(false);
  const [done, setDone] = useState<ReimportResult | null>(null);
  // The file dialog or the question takes the focus while the pane is busy,
  // and an applied file takes its preview and buttons away: the focus comes
  // back to the apply button when it is still shown, else to the pick button.
  const pickRow = useRef<HTMLDivElement>(null);
  useRefocusAfterBusy(busy, () => {
    const pane = pickRow.current?.closest('section');
    return (
      pane?.querySelector<HTMLElement>('button[data-apply]') ?? pickRow.current?.querySelector<HTMLElement>('button')
    );
  });

  // New rows wait for the computer that gives out the numbers: it is named.
  const notIssuer = preview?.blocked === 'not_issuer';
  const overview = useQuery({ ...issuerOverviewQuery(), enabled: notIssuer });
  const issuerDevice = overview.data?.devices.find((device) => device.id === overview.data?.status.issuerDeviceId);
  const blockedText = (blocked: string) =>
    blocked === 'not_issuer' && issuerDevice
      ? t('dataio.reimport.notIssuer', { name: deviceLabel(issuerDevice) })
      : t(`errors.${blocked}`, { defaultValue: blocked });

  const pick = async () => {
    setPhase('pick');
    setError(null);
    setDone(null);
    try {
      const picked = await commands.reimportPick<ReimportPreview | null>(t('dataio.reimport.dialog'));
      // The native side holds one import session: this file's took the migration's place.
      if (picked) forgetMigration(client);
      setPreview(picked);
      setPreviewStale(false);
    } catch (failure) {
      setError(errorText(failure));
      setPreviewStale(true);
    } finally {
      setPhase(null);
    }
  };

  const apply = async () => {
    setPhase('apply');
    setError(null);
    try {
      setDone(await commands.reimportApply<ReimportResult>());
      setPreview(null);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setPhase(null);
    }
  };

  const cancel = () => {
    forgetMigration(client);
    setPreview(null);
    void commands.importCancel().catch(() => undefined);
  };

  const columns: Column<ReimportSheetSummary>[] = [
    { id: 'sheet', header: t('dataio.reimport.sheet'), cell: (sheet) => t(`xl.sheet.${sheet.key}`) },
    ...COUNTS.map((count) => ({
      id: count,
      header: t(`dataio.reimport.${count}`),
      end: true,
      cell: (sheet: ReimportSheetSummary) => (
        <Ltr className={count === 'errors' && sheet.errors > 0 ? 'font-semibold text-red-700' : undefined}>
          {format.number(sheet[count])}
        </Ltr>
      ),
    })),
  ];
  const counts = (shape: (value: number) => string, of: ReimportPreview) => ({
    create: shape(of.create),
    update: shape(of.update),
    skip: shape(of.skip),
    errors: shape(of.errors),
  });

  return (
    <PaneCard title={t('dataio.reimport.title')} hint={t('dataio.reimport.hint')}>
      <Callout tone="info">{t('dataio.reimport.note')}</Callout>
      {error && <Callout tone="danger">{error}</Callout>}
      {done && (
        <Callout tone="success">
          {t('dataio.reimport.done', { created: String(done.created), updated: String(done.updated) })}
        </Callout>
      )}
      <div ref={pickRow} className="flex flex-wrap items-center gap-3">
        <Button variant="secondary" onClick={() => void pick()} disabled={busy}>
          {t('dataio.reimport.pick')}
        </Button>
        <PaneProgress busy={busy} label={t('dataio.reimport.title')} progress={progress} />
      </div>
      {preview && (
        <div className="flex flex-col gap-3" data-testid="reimport-preview">
          <p role="status" className="text-sm text-slate-700">
            {previewStale ? (
              t('dataio.reimport.previousFile', { file: ltrIsolate(preview.fileName) })
            ) : (
              <Ltr>{preview.fileName}</Ltr>
            )}
          </p>
          <Callout tone={preview.errors > 0 ? 'warning' : 'info'}>
            {t('dataio.reimport.will', counts(format.number, preview))}
          </Callout>
          {preview.blocked && <Callout tone="danger">{blockedText(preview.blocked)}</Callout>}
          {preview.kept > 0 && (
            <p className="text-sm text-slate-700">{t('dataio.reimport.kept', { n: format.number(preview.kept) })}</p>
          )}
          {/* A record made elsewhere and not synced here is no fault of the
              file: it is told apart, and the call to mend the file below
              the problems is only for the real errors. */}
          {preview.notHere > 0 && (
            <Callout tone="warning">
              <p>{t('dataio.reimport.notHereCount', { n: format.number(preview.notHere) })}</p>
              <p>{t('dataio.reimport.notHereYet')}</p>
            </Callout>
          )}
          <DataTable
            label={t('dataio.reimport.sheetsTable')}
            columns={columns}
            rows={preview.sheets}
            rowKey={(sheet) => sheet.key}
          />
          {preview.issues.length > 0 && (
            <div className="flex flex-col gap-2">
              <h3 className="font-medium text-slate-900">
                {t('dataio.reimport.problems', { n: String(preview.issues.length) })}
              </h3>
              <ul
                className="max-h-64 overflow-y-auto rounded-md border border-slate-200 p-2 text-sm text-slate-800"
                data-testid="reimport-issues"
                tabIndex={0}
              >
                {preview.issues.map((issue, index) => (
                  <li key={`${issue.sheet}:${issue.row}:${index}`} className="flex flex-wrap gap-x-3">
                    <span>{t(`xl.sheet.${issue.sheet}`)}</span>
                    <span>
                      {t('dataio.reimport.row')} <Ltr>{String(issue.row)}</Ltr>
                    </span>
                    {issue.column && <span>{issueColumns(t, issue.sheet, issue.column)}</span>}
                    <span>{issueText(t, issue.code, issue.limit)}</span>
                  </li>
                ))}
              </ul>
              {preview.errors > 0 && <p className="text-sm text-slate-600">{t('dataio.reimport.errorsSkipped')}</p>}
            </div>
          )}
          {nothingToChange(preview) && <Callout tone="info">{t('dataio.reimport.nothing')}</Callout>}
          <div className="flex flex-wrap gap-2">
            <Button
              data-apply=""
              onClick={() => setPhase('confirm')}
              disabled={busy || !canApply(preview)}
              busy={phase === 'apply'}
            >
              {phase === 'apply' ? t('dataio.reimport.applying') : t('dataio.reimport.apply')}
            </Button>
            <Button variant="ghost" onClick={cancel} disabled={busy}>
              {t('common.cancel')}
            </Button>
          </div>
          <ConfirmDialog
            open={phase === 'confirm'}
            message={t('dataio.reimport.will', counts(String, preview))}
            confirmLabel={t('dataio.reimport.apply')}
            onConfirm={() => void apply()}
            onCancel={() => setPhase(null)}
          />
        </div>
      )}
    </PaneCard>
  );
}
