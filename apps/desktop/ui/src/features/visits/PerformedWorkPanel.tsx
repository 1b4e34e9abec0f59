// The visit page's procedures card: the patient's open plan items, each
// completed in this visit with one button (accepting a draft plan on the
// way) or declined; below them the work performed in this visit.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Ban, Plus, Undo2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { controlInPlace } from '../../shared/ui/focus_after';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';
import { DeclineItemDialog, archName, moneyText, planTitle, reloadQueries, surfacesShown, toothText } from '../plans';
import { performedQuery, planOpenQuery, useActiveDoctors } from '../../shared/plans/queries';
import type { ChartMeta, OpenPlanItem, PerformedProcedure, PlanItem } from '../../shared/plans/types';
import { PerformedUndo } from './PerformedUndo';
import { PERFORMED_QUERY_KEYS, RecordWorkDialog } from './RecordWorkDialog';
import { PLAN_MARKS_KEY, useChartMetaTable } from '../../shared/chart/queries';

// The card's refresh; the plan marks too, so the visit's chart shows the work at once.
const WORK_QUERY_KEYS = [...PERFORMED_QUERY_KEYS, PLAN_MARKS_KEY];

export interface WorkVisit {
  id: string;
  doctorId: string | null;
  patient: { id: string };
}

// "Tooth 36 · OD", the arch's name: where the work is.
function WhereBadges({
  row,
  meta,
}: {
  row: Pick<PlanItem, 'tooth' | 'surfaces' | 'arch'>;
  meta: ChartMeta | null | undefined;
}) {
  const { t } = useTranslation();
  const arch = archName(t, row.arch);
  return (
    <>
      {row.tooth !== null && (
        <Badge tone="primary">
          {t('chart.tooth', { n: toothText(row.tooth, meta) }) +
            (row.surfaces ? ` · ${surfacesShown(row.surfaces, row.tooth, meta)}` : '')}
        </Badge>
      )}
      {arch && <Badge>{arch}</Badge>}
    </>
  );
}

// The plan item just done, whose row among the work performed takes the focus.
type AwaitingUndo = { current: string | null };

interface WorkListProps {
  visit: WorkVisit;
  meta: ChartMeta | null | undefined;
  awaitingUndo: AwaitingUndo;
}

function PlannedWork({ visit, meta, awaitingUndo }: WorkListProps) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const notify = useToast();
  const errorText = useErrorText();
  const client = useQueryClient();
  const open = useQuery(planOpenQuery(visit.patient.id));
  const [completing, setCompleting] = useState<string | null>(null);
  const [declining, setDeclining] = useState<PlanItem | null>(null);

  const complete = async (row: OpenPlanItem) => {
    setCompleting(row.item.id);
    try {
      await commands.planItemComplete(row.item.id, visit.id, visit.doctorId, null, row.planStatus === 'draft');
      // The done item moves down to the work performed, whose "Undo" takes the focus once drawn.
      awaitingUndo.current = row.item.id;
      await reloadQueries(client, WORK_QUERY_KEYS);
      notify(t('procs.recorded'), 'success');
    } catch (failure) {
      awaitingUndo.current = null;
      notify(errorText(failure), 'error');
    }
    setCompleting(null);
  };

  if (open.isPending) return <Spinner className="size-5" />;
  const rows = open.data ?? [];
  if (rows.length === 0) return <p className="text-sm text-slate-500">{t('procs.nothingPlanned')}</p>;
  return (
    <ul className="divide-y divide-slate-100">
      {rows.map((row) => {
        const { item } = row;
        const line = [
          `${planTitle(t, row.planTitle)}`,
          `${format.number(item.qty)} × ${moneyText(item.unitPricePt, format.money)}`,
        ];
        if (item.status === 'in_progress') line.push(t('plans.itemStatus.in_progress'));
        return (
          <li key={item.id} data-open-item={item.id} className="flex flex-wrap items-center gap-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5">
                <span className="font-medium text-slate-900">{name(item.nameAr, item.nameEn)}</span>
                <WhereBadges row={item} meta={meta} />
              </div>
              <p className="flex flex-wrap items-center gap-1.5 text-sm text-slate-600">
                {row.planStatus === 'draft' && <Badge tone="warning">{t('procs.draftPlan')}</Badge>}
                <span>{line.join(' · ')}</span>
              </p>
            </div>
            <span className="font-medium tabular-nums">{moneyText(item.lineTotalPt, format.money)}</span>
            <Button
              variant="ghost"
              aria-label={rowControlName(t('plans.decline'), name(item.nameAr, item.nameEn))}
              title={t('plans.decline')}
              onClick={() => setDeclining(item)}
            >
              <Ban className="size-4" aria-hidden="true" />
            </Button>
            <Button
              disabled={completing === item.id}
              busy={completing === item.id}
              aria-label={rowControlName(
                t(row.planStatus === 'draft' ? 'procs.acceptAndMarkDone' : 'procs.markDone'),
                name(item.nameAr, item.nameEn),
              )}
              onClick={() => void complete(row)}
            >
              {t(row.planStatus === 'draft' ? 'procs.acceptAndMarkDone' : 'procs.markDone')}
            </Button>
          </li>
        );
      })}
      {declining && (
        <DeclineItemDialog
          item={declining}
          reload={() => reloadQueries(client, WORK_QUERY_KEYS)}
          onClose={() => setDeclining(null)}
        />
      )}
    </ul>
  );
}

function PerformedWork({ visit, meta, awaitingUndo }: WorkListProps) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const client = useQueryClient();
  const doctors = useActiveDoctors();
  const performed = useQuery(performedQuery(visit.id));
  const [undoing, setUndoing] = useState<PerformedProcedure | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const undoneAt = useRef(0);
  // Waits for the list that holds the item just done; a redraw without it keeps waiting.
  useEffect(() => {
    const itemId = awaitingUndo.current;
    if (itemId === null) return;
    const button = [
      ...(list.current?.querySelectorAll<HTMLElement>('li[data-plan-item] button[data-undo]') ?? []),
    ].find((candidate) => candidate.closest<HTMLElement>('li[data-plan-item]')?.dataset.planItem === itemId);
    if (!button) return;
    awaitingUndo.current = null;
    button.focus();
  }, [performed.data, awaitingUndo]);
  // The undone row loses its button: the next row's takes the focus, else the card's own action.
  const afterUndo = () => {
    const card = list.current?.closest<HTMLElement>('[data-panel="procedures"]') ?? null;
    return list.current?.querySelector('button[data-undo]')
      ? controlInPlace(list.current, 'button[data-undo]', undoneAt.current)
      : card?.querySelector<HTMLElement>('button[data-record-other]');
  };

  if (performed.isPending) return <Spinner className="size-5" />;
  const rows = performed.data ?? [];
  if (rows.length === 0) return <p className="text-sm text-slate-500">{t('procs.nothingPerformed')}</p>;
  return (
    <ul ref={list} className="divide-y divide-slate-100">
      {rows.map((row) => {
        const correction = row.voidsId !== null;
        const muted = correction || row.voided;
        const doctor = doctors.data?.find((d) => d.id === row.doctorId);
        const line = [`${format.number(row.qty)} × ${moneyText(row.unitPricePt, format.money)}`];
        if (doctor) line.push(name(doctor.nameAr, doctor.nameEn));
        line.push(format.dateTime(row.performedAt, { dateStyle: undefined, timeStyle: 'short' }));
        if (row.notes) line.push(row.notes);
        return (
          <li
            key={row.id}
            data-performed={row.id}
            data-plan-item={row.planItemId ?? undefined}
            data-muted={muted ? '' : undefined}
            className={`flex flex-wrap items-center gap-3 py-2 ${muted ? 'text-slate-500' : ''}`}
          >
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5">
                <span className={`font-medium ${row.voided ? 'line-through' : ''} ${muted ? '' : 'text-slate-900'}`}>
                  {name(row.nameAr, row.nameEn)}
                </span>
                <WhereBadges row={row} meta={meta} />
              </div>
              <p className="text-sm">{line.join(' · ')}</p>
            </div>
            {correction ? (
              <Badge>{t('procs.correction')}</Badge>
            ) : row.voided ? (
              <Badge>{t('procs.voided')}</Badge>
            ) : (
              <>
                <span className="font-medium tabular-nums">{moneyText(row.lineTotalPt, format.money)}</span>
                <Button
                  variant="secondary"
                  data-undo
                  aria-label={rowControlName(
                    t('procs.undo'),
                    [
                      name(row.nameAr, row.nameEn),
                      row.tooth !== null ? t('chart.tooth', { n: toothText(row.tooth, meta) }) : '',
                    ]
                      .filter(Boolean)
                      .join(' · '),
                  )}
                  icon={<Undo2 className="size-4" aria-hidden="true" />}
                  onClick={(event) => {
                    undoneAt.current = [...(list.current?.querySelectorAll('button[data-undo]') ?? [])].indexOf(
                      event.currentTarget,
                    );
                    setUndoing(row);
                  }}
                >
                  {t('procs.undo')}
                </Button>
              </>
            )}
          </li>
        );
      })}
      {undoing && (
        <PerformedUndo
          row={undoing}
          toothLabel={(tooth) => toothText(tooth, meta)}
          onDone={() => reloadQueries(client, WORK_QUERY_KEYS)}
          onClose={() => setUndoing(null)}
          whenOpenerGone={afterUndo}
        />
      )}
    </ul>
  );
}

export function PerformedWorkPanel({ visit, tooth = null }: { visit: WorkVisit; tooth?: number | null }) {
  const { t } = useTranslation();
  const meta = useChartMetaTable();
  const [recording, setRecording] = useState(false);
  const awaitingUndo = useRef<string | null>(null);
  return (
    <section
      aria-label={t('procs.title')}
      data-panel="procedures"
      data-visit={visit.id}
      className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-4"
    >
      <header className="flex flex-wrap items-center gap-2">
        <h2 className="flex-1 font-semibold text-slate-900">{t('procs.title')}</h2>
        <Button
          variant="secondary"
          data-record-other
          icon={<Plus className="size-4" aria-hidden="true" />}
          onClick={() => setRecording(true)}
        >
          {t('procs.recordOther')}
        </Button>
      </header>
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold text-slate-700">{t('procs.planned')}</h3>
        <PlannedWork visit={visit} meta={meta.data} awaitingUndo={awaitingUndo} />
      </div>
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold text-slate-700">{t('procs.performed')}</h3>
        <PerformedWork visit={visit} meta={meta.data} awaitingUndo={awaitingUndo} />
      </div>
      {recording && (
        <RecordWorkDialog
          visitId={visit.id}
          doctorId={visit.doctorId}
          tooth={tooth}
          onClose={() => setRecording(false)}
        />
      )}
    </section>
  );
}
