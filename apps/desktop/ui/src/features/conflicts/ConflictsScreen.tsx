// The screen that reviews what syncing left to settle (route /conflicts):
// overlapping appointments, repeated numbers and overwritten values, one tab
// each. Closing a conflict never changes the records themselves: people fix
// the calendar or the files by hand and then say so here.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { useState, type JSX } from 'react';
import { useTranslation } from 'react-i18next';
import { CONFLICTS_COUNTS_KEY, useConflictsCounts, type ConflictsCounts } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { PageHeader } from '../../shared/ui/PageHeader';
import { controlInPlace, refocusIfLost } from '../../shared/ui/focus_after';
import { Spinner } from '../../shared/ui/Spinner';
import { TabStrip } from '../../shared/ui/TabStrip';
import { displayValue } from './display_value';

export interface ConflictAppointment {
  id: string;
  patient: string | null;
  doctor: string | null;
  chair: string | null;
  startAt: number | null;
  endAt: number | null;
  status: string | null;
}

export interface ScheduleConflict {
  id: string;
  conflictOn: string;
  a: ConflictAppointment;
  b: ConflictAppointment;
  stillOverlapping: boolean;
}

export interface NumberConflict {
  id: string;
  series: string;
  number: string;
  records: { id: string; label: string }[];
  resolution?: string | null;
}

export interface OverwrittenValue {
  id: string;
  table?: string;
  field: string;
  rowId?: string;
  record: string;
  lostValue: string | null;
  currentValue: string | null;
  writtenAt: number;
  writtenOn: string | null;
}

export const SCHEDULE_KEY = ['conflicts-schedule'];
export const NUMBERS_KEY = ['conflicts-numbers'];
export const OVERWRITTEN_KEY = ['conflicts-overwritten'];

function scheduleConflictsQuery() {
  return queryOptions({ queryKey: SCHEDULE_KEY, queryFn: () => commands.conflictsSchedule<ScheduleConflict[]>() });
}

function numberConflictsQuery() {
  return queryOptions({ queryKey: NUMBERS_KEY, queryFn: () => commands.conflictsNumbers<NumberConflict[]>() });
}

function overwrittenValuesQuery() {
  return queryOptions({
    queryKey: OVERWRITTEN_KEY,
    queryFn: () => commands.conflictsOverwritten<OverwrittenValue[]>(),
  });
}

const TABS = ['schedule', 'numbers', 'overwritten'] as const;
type Tab = (typeof TABS)[number];

// The text under `key` when the dictionary has it, else `raw` as it is.
function useKnownText() {
  const { t, i18n } = useTranslation();
  return (key: string, raw: string) => (i18n.exists(key) ? t(key) : raw);
}

// A settled conflict leaves its list: the one now in its place takes the
// focus on the same action, else the last one, else the screen's heading.
function focusNextConflict(index: number, action: string) {
  refocusIfLost(() =>
    controlInPlace(
      document.querySelector<HTMLElement>('[data-screen="conflicts"]'),
      `li[data-conflict] button[${action}]`,
      index,
    ),
  );
}

// Where a conflict's card stands among the cards of its list.
function cardIndex(id: string): number {
  return [...document.querySelectorAll<HTMLElement>('[data-screen="conflicts"] li[data-conflict]')].findIndex(
    (card) => card.dataset.conflict === id,
  );
}

function PanelLoading() {
  return (
    <div className="flex justify-center p-8" data-testid="panel-loading">
      <Spinner className="size-6" />
    </div>
  );
}

function Empty({ text }: { text: string }) {
  return <Callout tone="success">{text}</Callout>;
}

function AppointmentBox({ appointment }: { appointment: ConflictAppointment }) {
  const { t } = useTranslation();
  const known = useKnownText();
  const format = useFormat();
  const { startAt, endAt } = appointment;
  const time =
    startAt === null
      ? '—'
      : endAt === null
        ? format.dateTime(startAt)
        : `${format.dateTime(startAt)} – ${format.dateTime(endAt, { dateStyle: undefined })}`;
  const where = [appointment.doctor, appointment.chair].filter((name): name is string => !!name).join(' · ');
  return (
    <div data-appointment={appointment.id} className="min-w-0 rounded-lg border border-slate-200 p-3">
      <div className="font-medium text-slate-900">{appointment.patient || t('conflicts.schedule.noPatient')}</div>
      <div className="text-sm text-slate-700">{time}</div>
      {where && <div className="text-sm text-slate-600">{where}</div>}
      {appointment.status && (
        <div className="text-sm text-slate-500">{known(`appt.status.${appointment.status}`, appointment.status)}</div>
      )}
    </div>
  );
}

function ScheduleCard({ conflict }: { conflict: ScheduleConflict }) {
  const { t, i18n } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const [busy, setBusy] = useState(false);
  const onKey = `conflicts.schedule.on.${conflict.conflictOn}`;

  const close = async (ignored: boolean) => {
    setBusy(true);
    const index = cardIndex(conflict.id);
    try {
      await commands.conflictsScheduleResolve(conflict.id, ignored);
      await Promise.all([
        queries.invalidateQueries({ queryKey: SCHEDULE_KEY }),
        queries.invalidateQueries({ queryKey: CONFLICTS_COUNTS_KEY }),
      ]);
      focusNextConflict(index, 'data-resolved');
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <li data-conflict={conflict.id} className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4">
      <div className="flex flex-wrap gap-2">
        {conflict.conflictOn && i18n.exists(onKey) && <Badge tone="warning">{t(onKey)}</Badge>}
        {!conflict.stillOverlapping && <Badge>{t('conflicts.schedule.sortedOut')}</Badge>}
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        <AppointmentBox appointment={conflict.a} />
        <AppointmentBox appointment={conflict.b} />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Link to="/calendar" className="text-sm text-sky-800 underline underline-offset-2">
          {t('conflicts.schedule.openCalendar')}
        </Link>
        <div className="ms-auto flex flex-wrap gap-2">
          <Button variant="secondary" disabled={busy} onClick={() => void close(true)}>
            {t('conflicts.schedule.ignore')}
          </Button>
          <Button data-resolved disabled={busy} onClick={() => void close(false)}>
            {t('conflicts.schedule.resolved')}
          </Button>
        </div>
      </div>
    </li>
  );
}

function SchedulePanel() {
  const { t } = useTranslation();
  const list = useQuery(scheduleConflictsQuery());
  if (!list.data) return <PanelLoading />;
  if (list.data.length === 0) return <Empty text={t('conflicts.schedule.none')} />;
  return (
    <ul className="flex flex-col gap-4">
      {list.data.map((conflict) => (
        <ScheduleCard key={conflict.id} conflict={conflict} />
      ))}
    </ul>
  );
}

function ResolveDialog({ conflictId, onClose }: { conflictId: string | null; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const queries = useQueryClient();
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const title = t('conflicts.numbers.resolveTitle');

  const save = async () => {
    if (conflictId === null) return;
    setBusy(true);
    setError(null);
    const index = cardIndex(conflictId);
    try {
      // Sent as typed: the native side trims and checks the note.
      await commands.conflictsNumberResolve(conflictId, text);
      onClose();
      await Promise.all([
        queries.invalidateQueries({ queryKey: NUMBERS_KEY }),
        queries.invalidateQueries({ queryKey: CONFLICTS_COUNTS_KEY }),
      ]);
      focusNextConflict(index, 'data-resolve');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={conflictId !== null}
      title={title}
      onClose={onClose}
      busy={busy}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button busy={busy} disabled={busy} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <p className="text-sm text-slate-600">{t('conflicts.numbers.resolveHint')}</p>
        <textarea
          autoComplete="off"
          aria-label={title}
          rows={4}
          dir="auto"
          className="w-full rounded-md border border-slate-300 px-2 py-1.5"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        {error && <Callout tone="danger">{error}</Callout>}
      </div>
    </ModalDialog>
  );
}

function NumbersPanel() {
  const { t } = useTranslation();
  const known = useKnownText();
  const list = useQuery(numberConflictsQuery());
  // Each opening mounts a fresh dialog: an empty note and no error.
  const [open, setOpen] = useState<{ id: string; opening: number } | null>(null);
  const [openings, setOpenings] = useState(0);
  if (!list.data) return <PanelLoading />;
  return (
    <>
      {list.data.length === 0 ? (
        <Empty text={t('conflicts.numbers.none')} />
      ) : (
        <ul className="flex flex-col gap-4">
          {list.data.map((conflict) => (
            <li
              key={conflict.id}
              data-conflict={conflict.id}
              className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4"
            >
              <div className="flex flex-wrap items-center gap-2">
                <Badge tone="primary">{known(`conflicts.numbers.series.${conflict.series}`, conflict.series)}</Badge>
                <Ltr className="font-bold text-slate-900">{conflict.number}</Ltr>
              </div>
              {/* Labels mix Arabic names with numbers: each reads in its own direction. */}
              <ul className="list-disc ps-6 text-slate-800">
                {conflict.records.map((record, index) => (
                  <li key={`${record.id}-${index}`}>
                    <bdi>{record.label}</bdi>
                  </li>
                ))}
              </ul>
              <div>
                <Button
                  data-resolve
                  onClick={() => {
                    setOpenings(openings + 1);
                    setOpen({ id: conflict.id, opening: openings + 1 });
                  }}
                >
                  {t('conflicts.numbers.resolve')}
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <ResolveDialog key={open?.opening ?? 0} conflictId={open?.id ?? null} onClose={() => setOpen(null)} />
    </>
  );
}

function OverwrittenPanel() {
  const { t } = useTranslation();
  const known = useKnownText();
  const format = useFormat();
  const list = useQuery(overwrittenValuesQuery());
  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-slate-600">{t('conflicts.overwritten.hint')}</p>
      {!list.data ? (
        <PanelLoading />
      ) : list.data.length === 0 ? (
        <Empty text={t('conflicts.overwritten.none')} />
      ) : (
        <ul className="flex flex-col gap-3">
          {list.data.map((value) => (
            <li key={value.id} data-overwritten={value.id} className="rounded-xl border border-slate-200 bg-white p-4">
              <div className="flex flex-wrap items-center gap-2">
                <bdi className="font-medium text-slate-900">{value.record}</bdi>
                <Badge>{known(`conflicts.field.${value.field}`, value.field)}</Badge>
              </div>
              <div className="mt-2 grid gap-2 sm:grid-cols-2">
                <div data-part="lost" className="min-w-0 break-words text-slate-700">
                  {t('conflicts.overwritten.lost')}:{' '}
                  <span className="font-medium text-slate-900">{displayValue(value.lostValue)}</span>
                </div>
                <div data-part="kept" className="min-w-0 break-words text-slate-700">
                  {t('conflicts.overwritten.kept')}: <span>{displayValue(value.currentValue)}</span>
                </div>
              </div>
              <div className="mt-1 text-xs text-slate-500">
                {t('conflicts.overwritten.when', {
                  when: format.dateTime(value.writtenAt),
                  device: value.writtenOn ?? '?',
                })}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

const PANELS: Record<Tab, () => JSX.Element> = {
  schedule: SchedulePanel,
  numbers: NumbersPanel,
  overwritten: OverwrittenPanel,
};

export function ConflictsScreen() {
  const { t } = useTranslation();
  const format = useFormat();
  const counts: ConflictsCounts = useConflictsCounts().data ?? {};
  const [selected, setSelected] = useState<Tab>('schedule');
  const duplicates = counts.duplicates ?? 0;
  const Panel = PANELS[selected];
  return (
    <div data-screen="conflicts" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader
        title={t('conflicts.pageTitle')}
        description={t('conflicts.pageHint')}
        actions={
          duplicates > 0 ? (
            <Link to="/duplicates" className="text-sm text-sky-800 underline underline-offset-2">
              {t('conflicts.toDuplicates', { count: duplicates })}
            </Link>
          ) : undefined
        }
      />
      <TabStrip
        tabs={TABS}
        selected={selected}
        onSelect={setSelected}
        idOf={(tab) => `conflicts-tab-${tab}`}
        controls="conflicts-panel"
        label={(tab) => {
          const count = counts[tab] ?? 0;
          return (
            <span className="inline-flex items-center gap-2">
              {t(`conflicts.tab.${tab}`)}
              {count !== 0 && (
                <span data-badge={tab} className="rounded-full bg-amber-100 px-2 text-xs font-medium text-amber-900">
                  {format.number(count)}
                </span>
              )}
            </span>
          );
        }}
      />
      <div role="tabpanel" id="conflicts-panel" aria-labelledby={`conflicts-tab-${selected}`}>
        <Panel />
      </div>
    </div>
  );
}
