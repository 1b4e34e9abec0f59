// The wizard's third step: the analysis in numbers, the far-off kept file
// numbers to confirm, the default for duplicates, the rows page by page with
// their problems and actions, the problem report, and the import itself.
import { useQuery } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../../lib/client/command_client';
import { useErrorText } from '../../../lib/i18n/hooks';
import { textWithNames } from '../../../lib/i18n/text_with_names';
import { useFormat } from '../../../shared/format/useFormat';
import { INPUT_CLASS } from '../../../shared/forms/FieldFrame';
import { PlainField } from '../../../shared/forms/PlainField';
import { Button } from '../../../shared/ui/Button';
import { Callout } from '../../../shared/ui/Callout';
import { ConfirmDialog } from '../../../shared/ui/ConfirmDialog';
import { DataTable, type Column } from '../../../shared/ui/DataTable';
import { Ltr } from '../../../shared/ui/Ltr';
import { RadioButtons } from '../../../shared/ui/RadioButtons';
import { deviceLabel, issuerOverviewQuery, type IssuerOverview } from '../../issuer';
import { useKeptState } from '../kept_state';
import { isRtl, issueText, reportLabels } from '../labels';
import { PaneProgress } from '../PaneCard';
import { radioClass } from './MapStep';
import { canImport, duplicateText, pageRange, PAGE_SIZE, REVIEW_FILTERS, type ReviewFilter } from './review';
import type { ImportAction, Mapping, MigrationSummary, RowView, RowsPage } from './types';

const TILES = [
  ['rows', 'sumRows'],
  ['create', 'sumCreate'],
  ['merge', 'sumMerge'],
  ['skip', 'sumSkip'],
  ['errors', 'sumErrors'],
  ['warnings', 'sumWarnings'],
  ['duplicates', 'sumDuplicates'],
  ['appointments', 'sumAppointments'],
  ['balances', 'sumBalances'],
] as const;

const DEFAULT_ACTIONS: ImportAction[] = ['skip', 'merge', 'create'];
const ROW_ACTIONS: ImportAction[] = ['create', 'skip', 'merge'];
const SHOWN_OUTLIERS = 5;

// Why the import is refused. This computer stops giving out numbers while it
// hands them to another: then the refusal names that hand-over. Wanting the
// numbering, it leads to the screen where they are taken over.
function BlockedText({ code, overview }: { code: string; overview: IssuerOverview | undefined }): ReactNode {
  const { t } = useTranslation();
  const status = overview?.status;
  const target = overview?.devices.find((device) => device.id === status?.handoffToDeviceId);
  const handingOver =
    code === 'not_issuer' &&
    status?.handoffToDeviceId != null &&
    overview?.devices.some((device) => device.isThisDevice && device.id === status.issuerDeviceId);
  const text = handingOver
    ? textWithNames(t, 'dataio.migrate.handoffPending', { name: target ? deviceLabel(target) : '?' })
    : t(`errors.${code}`, { defaultValue: code });
  if (code !== 'not_issuer') return text;
  return (
    <>
      {text}{' '}
      <Link to="/issuer" className="font-medium text-sky-800 underline">
        {t('issuer.restoredOpenIssuer')}
      </Link>
    </>
  );
}

export function ReviewStep({
  summary,
  mapping,
  onSummary,
  busy,
  progress,
  onBack,
  onImport,
}: {
  summary: MigrationSummary;
  mapping: Mapping;
  onSummary: (summary: MigrationSummary) => void;
  busy: boolean;
  progress: readonly [number, number] | undefined;
  onBack: () => void;
  onImport: () => void;
}) {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  // Kept while the screen is left, as the native session keeps them too; a
  // new check of the data starts them again.
  const [filter, setFilter] = useKeptState<ReviewFilter>('migrate', 'review.filter', 'problems');
  const [offset, setOffset] = useKeptState('migrate', 'review.offset', 0);
  const [page, setPage] = useState<RowsPage | null>(null);
  const [shownDefault, setShownDefault] = useKeptState<ImportAction>(
    'migrate',
    'review.default',
    mapping.defaultAction,
  );
  const [reportError, setReportError] = useState<string | null>(null);
  const [reportSaved, setReportSaved] = useState(false);
  const [asking, setAsking] = useState(false);

  // Every decision answers a summary, and a new summary reloads the page. A
  // page asked for before the latest filter, offset or summary is dropped when
  // it answers late, so it never covers the newer one.
  useEffect(() => {
    let latest = true;
    void commands.migrateRows<RowsPage>(filter, offset, PAGE_SIZE).then(
      (answer) => latest && setPage(answer),
      () => undefined,
    );
    return () => {
      latest = false;
    };
  }, [filter, offset, summary]);

  const keep = (call: Promise<MigrationSummary>) => void call.then(onSummary, () => undefined);

  // The numbering as it stands now (a takeover or a hand-over since the
  // check): when it no longer agrees with the summary, the summary is asked
  // again, by confirming the far-off numbers as they are, which changes
  // nothing else. Once for each state the numbering comes to.
  const overview = useQuery(issuerOverviewQuery());
  const liveIssuer = overview.data?.status.isIssuer;
  const askedFor = useRef<boolean | undefined>(undefined);
  useEffect(() => {
    if (liveIssuer === undefined || askedFor.current === liveIssuer) return;
    askedFor.current = liveIssuer;
    if ((summary.blocked === 'not_issuer') !== (!liveIssuer && summary.create > 0))
      keep(commands.migrateConfirmNumbers<MigrationSummary>(summary.numbersConfirmed));
  });

  const report = async () => {
    setReportError(null);
    setReportSaved(false);
    try {
      // False: the save dialog was cancelled, and nothing is said.
      setReportSaved(
        (await commands.migrateReport<boolean>(reportLabels(i18n), isRtl(i18n), t('dataio.migrate.reportDialog'))) ===
          true,
      );
    } catch (failure) {
      setReportError(errorText(failure));
    }
  };

  const columns: Column<RowView>[] = [
    { id: 'row', header: t('dataio.migrate.rowCol'), cell: (row) => <Ltr>{String(row.row)}</Ltr> },
    {
      id: 'name',
      header: t('dataio.migrate.nameCol'),
      cell: (row) => (
        <div className="flex flex-col">
          <span className="font-medium text-slate-900">{row.name}</span>
          {row.phone && (
            <span className="text-xs text-slate-500">
              <Ltr>{row.phone}</Ltr>
            </span>
          )}
        </div>
      ),
    },
    {
      id: 'problems',
      header: t('dataio.migrate.problemsCol'),
      cell: (row) => {
        const duplicate = duplicateText(t, row.dup);
        return (
          <ul className="flex flex-col gap-0.5">
            {row.issues.map((issue, index) => (
              <li key={index} className={issue.error ? 'text-red-700' : 'text-amber-800'}>
                {issueText(t, issue.code, issue.limit)}
                {issue.amountPt != null && (
                  <>
                    {' '}
                    <Ltr>{format.money(issue.amountPt)}</Ltr>
                  </>
                )}
                {issue.code === 'differs_from_file' && issue.field && ` ${t(`dataio.field.${issue.field}`)}`}
              </li>
            ))}
            {duplicate && (
              <li className={row.dup?.strong ? 'font-medium text-slate-900' : 'text-slate-500'}>{duplicate}</li>
            )}
          </ul>
        );
      },
    },
    {
      id: 'action',
      header: t('dataio.migrate.actionCol'),
      cell: (row) => (
        <select
          aria-label={`${t('dataio.migrate.actionCol')} ${row.row}`}
          className={`${INPUT_CLASS} w-auto min-w-[7rem]`}
          value={row.action}
          disabled={row.issues.some((issue) => issue.error)}
          onChange={(event) => keep(commands.migrateSetRow<MigrationSummary>(row.row, event.target.value))}
        >
          {ROW_ACTIONS.map((action) => (
            <option key={action} value={action} disabled={action === 'merge' && !row.dup?.existing}>
              {t(`dataio.act.${action}`)}
            </option>
          ))}
        </select>
      ),
    },
  ];

  const range = pageRange(offset, page?.total ?? 0);
  const importing = busy && progress;
  const outliers = mapping.keepOldNumbers ? summary.numberOutliers : [];

  return (
    <div className="flex flex-col gap-4">
      <h3 className="text-base font-semibold text-slate-900">{t('dataio.migrate.reviewTitle')}</h3>
      {reportError && <Callout tone="danger">{reportError}</Callout>}
      {reportSaved && <Callout tone="success">{t('dataio.migrate.reportSaved')}</Callout>}
      <dl className="grid grid-cols-[repeat(auto-fill,minmax(7rem,1fr))] gap-2" data-testid="migrate-tiles">
        {TILES.map(([count, caption]) => (
          <div key={count} className="flex flex-col-reverse rounded-lg border border-slate-200 p-2">
            <dt className="break-words text-xs text-slate-600">{t(`dataio.migrate.${caption}`)}</dt>
            <dd
              className={`text-lg font-semibold ${count === 'errors' && summary.errors > 0 ? 'text-red-700' : 'text-slate-900'}`}
            >
              {format.number(summary[count])}
            </dd>
          </div>
        ))}
      </dl>
      {summary.balances > 0 && (
        <p className="text-sm text-slate-700">
          {t('dataio.migrate.balanceTotal', { amount: format.money(summary.balanceTotalPt) })}
        </p>
      )}
      {mapping.keepOldNumbers && summary.nextNumber !== null && (
        <p className="text-sm text-slate-600">
          {t('dataio.migrate.numbersInfo', {
            kept: format.number(summary.keptNumbers),
            renumbered: format.number(summary.renumbered),
            next: format.plain(summary.nextNumber),
          })}
        </p>
      )}
      {outliers.length > 0 && (
        <Callout tone="warning">
          <p className="font-medium">{t('dataio.migrate.outliersTitle', { count: String(outliers.length) })}</p>
          <ul className="my-2 list-disc ps-5 text-sm">
            {outliers.slice(0, SHOWN_OUTLIERS).map((outlier) => (
              <li key={outlier.row}>
                {t('dataio.migrate.outlierRow', {
                  row: String(outlier.row),
                  number: format.plain(outlier.number),
                  below: format.plain(outlier.nextHighest),
                })}
              </li>
            ))}
          </ul>
          <label className="flex items-start gap-2 text-sm">
            <input
              type="checkbox"
              className="mt-0.5"
              checked={summary.numbersConfirmed}
              onChange={(event) => keep(commands.migrateConfirmNumbers<MigrationSummary>(event.target.checked))}
            />
            {t('dataio.migrate.outliersConfirm', { next: format.plain(summary.nextNumber ?? 0) })}
          </label>
        </Callout>
      )}
      {summary.unmappedNames.length > 0 && (
        <Callout tone="warning">
          <p>{t('dataio.migrate.unmappedNames')}</p>
          <ul className="mt-1 list-disc ps-5 text-sm">
            {summary.unmappedNames.map((title, index) => (
              <li key={index}>
                <bdi>{title}</bdi>
              </li>
            ))}
          </ul>
        </Callout>
      )}
      {summary.blocked && (
        <Callout tone="danger">
          <BlockedText code={summary.blocked} overview={overview.data} />
        </Callout>
      )}
      <fieldset className="flex flex-col gap-2">
        <legend id="migrate-default" className="mb-1 text-sm font-medium text-slate-700">
          {t('dataio.migrate.dupDefault')}
        </legend>
        <RadioButtons
          aria-labelledby="migrate-default"
          className="flex flex-wrap gap-2"
          optionClassName={radioClass}
          value={shownDefault}
          options={DEFAULT_ACTIONS.map((action) => ({ value: action, label: t(`dataio.act.${action}`) }))}
          onChange={(action) => {
            setShownDefault(action);
            keep(commands.migrateSetDefault<MigrationSummary>(action));
          }}
        />
      </fieldset>
      <div className="flex flex-wrap items-end justify-between gap-3">
        <PlainField label={t('dataio.migrate.filter')}>
          {(id) => (
            <select
              id={id}
              className={`${INPUT_CLASS} w-auto`}
              value={filter}
              onChange={(event) => {
                setFilter(event.target.value as ReviewFilter);
                setOffset(0);
              }}
            >
              {REVIEW_FILTERS.map((name) => (
                <option key={name} value={name}>
                  {t(`dataio.migrate.filters.${name}`)}
                </option>
              ))}
            </select>
          )}
        </PlainField>
        <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => void report()}>
          {t('dataio.migrate.report')}
        </Button>
      </div>
      <DataTable
        label={t('dataio.migrate.reviewTitle')}
        columns={columns}
        rows={page?.rows ?? []}
        rowKey={(row) => String(row.row)}
      />
      <div className="flex items-center gap-2" data-testid="migrate-pager">
        <Button
          variant="ghost"
          className="px-2 py-1 text-xs"
          aria-label={t('dataio.migrate.previousPage')}
          disabled={offset === 0}
          onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}
        >
          ‹
        </Button>
        <Ltr className="text-sm text-slate-700">
          {t('dataio.migrate.page', { from: String(range.from), to: String(range.to), total: String(range.total) })}
        </Ltr>
        <Button
          variant="ghost"
          className="px-2 py-1 text-xs"
          aria-label={t('dataio.migrate.nextPage')}
          disabled={offset + PAGE_SIZE >= range.total}
          onClick={() => setOffset(offset + PAGE_SIZE)}
        >
          ›
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" onClick={onBack} disabled={busy}>
          {t('dataio.migrate.back')}
        </Button>
        <Button onClick={() => setAsking(true)} disabled={!canImport(summary, mapping, busy)} busy={Boolean(importing)}>
          {importing
            ? t('dataio.migrate.importing', { done: format.number(progress[0]), total: format.number(progress[1]) })
            : t('dataio.migrate.import')}
        </Button>
        <PaneProgress busy={busy} label={t('dataio.migrate.import')} progress={progress} />
      </div>
      <ConfirmDialog
        open={asking}
        message={t('dataio.migrate.confirm', {
          count: summary.create,
          create: String(summary.create),
          merge: String(summary.merge),
        })}
        confirmLabel={t('dataio.migrate.import')}
        onConfirm={() => {
          setAsking(false);
          onImport();
        }}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
