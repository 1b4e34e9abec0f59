// The audit log (route /audit): every recorded change newest first, for one
// area or all, a hundred at a time with a button for older entries.
import { infiniteQueryOptions, useInfiniteQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useLanguage } from '../../lib/i18n/hooks';
import { sizeText } from '../../shared/format/size';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import { formatAuditValue, type AuditValueFormat } from './audit_value';
import { auditWords, settingName } from './audit_words';
import { tableName } from './table_name';

export interface AuditEntry {
  id: string;
  at: number;
  userId: string | null;
  username: string | null;
  deviceId: string | null;
  deviceName: string | null;
  tbl: string;
  rowId: string | null;
  op: string;
  field: string | null;
  oldValue: string | null;
  newValue: string | null;
  source: string;
  // Row ids the values name, with their rows' labels.
  labels?: Record<string, string>;
  // The setting an entry of a settings row is about (none once it is deleted).
  settingKey?: string | null;
}

// Entries of a backup, restore, export or import name no column and hold no
// value before: their field says what kind of operation it was.
const OPERATION_AREAS = new Set(['backup', 'export', 'import']);

// A member's line ("name: value"): the column name isolated, so the line
// takes its direction from the value (an Arabic word reads right to left
// after the English column name).
const MEMBER_LINE = /^([A-Za-z_]\w*): ([\s\S]*)$/;

function Line({ text, block }: { text: string; block: boolean }) {
  const member = MEMBER_LINE.exec(text);
  if (!member) return block ? <span className="block">{text}</span> : <>{text}</>;
  return (
    <span dir="auto" className={block ? 'block' : undefined}>
      <bdi>{member[1]}</bdi>: {member[2]}
    </span>
  );
}

function Lines({ lines }: { lines: string[] }) {
  return (
    <>
      {lines.map((line, index) => (
        <Line key={index} text={line} block={lines.length > 1} />
      ))}
    </>
  );
}

export const AUDIT_AREAS = [
  'patient_categories',
  'users',
  'org_settings',
  'org_profile',
  'devices',
  'branches',
  'file_number_state',
] as const;

export const AUDIT_PAGE = 100;

// Where the next page starts: after the last entry held, by time and then by
// id, so a transaction cut by the page boundary is continued, not skipped.
interface Cursor {
  before: number;
  beforeId: string;
}

export function auditFilter(area: string, cursor: Cursor | null) {
  return {
    tbl: area === '' ? null : area,
    rowId: null,
    userId: null,
    before: cursor?.before ?? null,
    ...(cursor ? { beforeId: cursor.beforeId } : {}),
    limit: AUDIT_PAGE,
  };
}

// One area's entries (all for ''), a page at a time; a full page means older ones may follow.
function auditPagesQuery(area: string) {
  return infiniteQueryOptions({
    queryKey: ['audit', area],
    queryFn: ({ pageParam }) => commands.auditList<AuditEntry[]>(auditFilter(area, pageParam)),
    initialPageParam: null as Cursor | null,
    getNextPageParam: (page: AuditEntry[]) => {
      const last = page[page.length - 1];
      return page.length === AUDIT_PAGE && last ? { before: last.at, beforeId: last.id } : undefined;
    },
  });
}

export function AuditScreen() {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const bilingual = useBilingualText();
  const language = useLanguage();
  const [area, setArea] = useState('');
  const pages = useInfiniteQuery(auditPagesQuery(area));
  const entries = pages.data?.pages.flat() ?? [];
  const opName = (op: string) => (i18n.exists(`audit.ops.${op}`) ? t(`audit.ops.${op}`) : op);
  const valueFormat = (entry: AuditEntry): AuditValueFormat => ({
    hidden: t('audit.redacted'),
    dateTime: (instant) => format.dateTime(instant),
    money: format.money,
    number: format.number,
    plain: format.plain,
    size: sizeText,
    word: auditWords(t, { language, number: format.number, clock: format.clock }, entry.tbl, entry.settingKey ?? null),
    labels: entry.labels ?? {},
    severity: (code) => (i18n.exists(`alerts.severities.${code}`) ? t(`alerts.severities.${code}`) : code),
    bilingual,
  });
  const fieldCell = (entry: AuditEntry) => {
    if (entry.field === null) return null;
    if (OPERATION_AREAS.has(entry.tbl) && i18n.exists(`audit.kinds.${entry.field}`)) {
      return t(`audit.kinds.${entry.field}`);
    }
    const column = <code dir="ltr">{entry.field}</code>;
    // A settings row's column says little by itself ("value"): its setting first.
    if (!entry.settingKey) return column;
    const name = settingName(t, entry.settingKey);
    return (
      <>
        <div>{name === entry.settingKey ? <code dir="ltr">{name}</code> : name}</div>
        <div className="text-xs text-slate-500">{column}</div>
      </>
    );
  };

  const columns: Column<AuditEntry>[] = [
    {
      id: 'time',
      header: t('audit.time'),
      cell: (entry) => (
        <span className="whitespace-nowrap text-slate-500">
          {format.dateTime(entry.at, { dateStyle: 'short', timeStyle: 'medium' })}
        </span>
      ),
    },
    {
      id: 'user',
      header: t('audit.user'),
      cell: (entry) => (
        <>
          <div>{entry.username !== null ? <Ltr>{entry.username}</Ltr> : t('audit.system')}</div>
          {entry.deviceName !== null && <div className="text-xs text-slate-500">{entry.deviceName}</div>}
        </>
      ),
    },
    { id: 'area', header: t('audit.table'), cell: (entry) => tableName(i18n, entry.tbl) },
    { id: 'action', header: t('audit.action'), cell: (entry) => opName(entry.op) },
    {
      id: 'field',
      header: t('audit.field'),
      cell: fieldCell,
    },
    {
      id: 'change',
      header: t('audit.change'),
      cell: (entry) => {
        const values = valueFormat(entry);
        return (
          <span dir="auto" className="text-xs wrap-anywhere" data-change="">
            {entry.op === 'insert' || OPERATION_AREAS.has(entry.tbl) ? (
              <Lines lines={formatAuditValue(entry.newValue, null, values)} />
            ) : (
              <>
                <s className="text-slate-500">
                  <Lines lines={formatAuditValue(entry.oldValue, entry.field, values)} />
                </s>
                {'  →  '}
                <Lines lines={formatAuditValue(entry.newValue, entry.field, values)} />
              </>
            )}
          </span>
        );
      },
    },
  ];

  const areaChoice = (
    <select
      aria-label={t('audit.table')}
      value={area}
      onChange={(event) => setArea(event.target.value)}
      className="rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm"
    >
      <option value="">{t('audit.allTables')}</option>
      {AUDIT_AREAS.map((tbl) => (
        <option key={tbl} value={tbl}>
          {t(`tables.${tbl}`)}
        </option>
      ))}
    </select>
  );

  return (
    <div data-screen="audit" className="mx-auto flex max-w-6xl flex-col gap-5">
      <PageHeader title={t('audit.title')} description={t('audit.intro')} actions={areaChoice} />
      <div className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-2">
        {pages.isPending ? (
          <div className="flex justify-center p-8">
            <Spinner className="size-6" />
          </div>
        ) : entries.length === 0 ? (
          <p className="p-6 text-center text-slate-500">{t('audit.empty')}</p>
        ) : (
          <DataTable label={t('audit.title')} columns={columns} rows={entries} rowKey={(entry) => entry.id} />
        )}
        {pages.hasNextPage && (
          <div className="flex justify-center p-2">
            <Button variant="secondary" disabled={pages.isFetchingNextPage} onClick={() => void pages.fetchNextPage()}>
              {t('common.loadMore')}
            </Button>
          </div>
        )}
      </div>
    </div>
  );
}
