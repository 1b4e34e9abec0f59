// One item of the plan editor: what and where, quantity and price, its line
// total, its status, and the changes the plan allows on it.
import { useQueryClient } from '@tanstack/react-query';
import { Ban, Pencil, Trash2, Undo2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Ltr } from '../../shared/ui/Ltr';
import { rowControlName } from '../../shared/ui/row_name';
import { UserText } from '../../shared/ui/UserText';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { DeclineItemDialog } from './DeclineItemDialog';
import { EditPlanItemDialog } from './PlanItemForm';
import { archName, moneyText, PLAN_QUERY_KEYS, reloadQueries, surfacesShown, toothText, type PlanFlags } from './plan';
import type { ChartMeta, PlanItem, PlanPhase } from '../../shared/plans/types';
import { usePlanAction } from './usePlanAction';

// The badges that say where the work is: tooth, surfaces, arch.
export function TargetBadges({ item, meta }: { item: Pick<PlanItem, 'tooth' | 'surfaces' | 'arch'>; meta: ChartMeta | null | undefined }) {
  const { t } = useTranslation();
  const arch = archName(t, item.arch);
  return (
    <>
      {item.tooth !== null && <Badge tone="primary">{t('chart.tooth', { n: toothText(item.tooth, meta) })}</Badge>}
      {item.surfaces && (
        <Badge>
          <span dir="ltr">{surfacesShown(item.surfaces, item.tooth, meta)}</span>
        </Badge>
      )}
      {arch && <Badge>{arch}</Badge>}
    </>
  );
}

export function declinedLine(t: (key: string, options?: Record<string, unknown>) => string, item: PlanItem, date: (day: string) => string): string {
  const head = item.declinedOn ? t('plans.declinedOn', { date: date(item.declinedOn) }) : t('plans.itemStatus.declined');
  return item.declinedReason ? `${head} · ${item.declinedReason}` : head;
}

export function PlanItemRow({ item, flags, phases, meta }: { item: PlanItem; flags: PlanFlags; phases: PlanPhase[]; meta: ChartMeta | null | undefined }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const act = usePlanAction();
  const client = useQueryClient();
  const [dialog, setDialog] = useState<'decline' | 'edit' | 'remove' | null>(null);
  const declined = item.status === 'declined';
  const done = item.status === 'done';
  const itemName = name(item.nameAr, item.nameEn);
  const figures = `${format.number(item.qty)} × ${moneyText(item.unitPricePt, format.money)}`;
  // Each control of the row names the item it acts on.
  const named = (action: string) => rowControlName(action, itemName);

  return (
    <li data-item={item.id} data-status={item.status} className={`flex flex-wrap items-start gap-3 px-3 py-2 ${declined ? 'bg-amber-50' : ''}`}>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <UserText className={`font-medium ${declined ? 'text-slate-500' : 'text-slate-900'}`}>{itemName}</UserText>
          <TargetBadges item={item} meta={meta} />
        </div>
        <p className="text-sm text-slate-600">
          <Ltr>{figures}</Ltr>
          {item.description && (
            <>
              {' · '}
              <UserText>{item.description}</UserText>
            </>
          )}
        </p>
        {declined && <p className="text-sm text-amber-800">{declinedLine(t, item, format.date)}</p>}
      </div>
      <span className={`tabular-nums ${declined ? 'text-slate-500 line-through' : 'font-medium'}`} data-line-total="">
        {moneyText(item.lineTotalPt, format.money)}
      </span>
      <div className="flex flex-wrap items-center gap-1">
        {done && <Badge tone="primary">{t('plans.itemStatus.done')}</Badge>}
        {declined && <Badge tone="warning">{t('plans.itemStatus.declined')}</Badge>}
        {!done && !declined && flags.editable && (
          <select
            aria-label={named(t('common.status'))}
            value={item.status}
            onChange={(event) => void act(() => commands.planItemSetStatus(item.id, event.target.value))}
            className="rounded-md border border-slate-300 bg-white px-2 py-1 text-sm"
          >
            <option value="planned">{t('plans.itemStatus.planned')}</option>
            <option value="in_progress">{t('plans.itemStatus.in_progress')}</option>
          </select>
        )}
        {!done && !declined && !flags.editable && <span className="text-sm text-slate-600">{t(`plans.itemStatus.${item.status}`)}</span>}
        {declined && flags.canReconsider && (
          <Button variant="secondary" icon={<Undo2 className="size-4" aria-hidden="true" />} onClick={() => void act(() => commands.planItemReconsider(item.id))}>
            {t('plans.reconsider')}
          </Button>
        )}
        {flags.editable && !done && (
          <>
            {!declined && (
              <>
                <Button variant="ghost" aria-label={named(t('plans.decline'))} title={t('plans.decline')} onClick={() => setDialog('decline')}>
                  <Ban className="size-4" aria-hidden="true" />
                </Button>
                <Button variant="ghost" aria-label={named(t('common.edit'))} title={t('common.edit')} onClick={() => setDialog('edit')}>
                  <Pencil className="size-4" aria-hidden="true" />
                </Button>
              </>
            )}
            <Button variant="ghost" aria-label={named(t('common.delete'))} title={t('common.delete')} onClick={() => setDialog('remove')}>
              <Trash2 className="size-4" aria-hidden="true" />
            </Button>
          </>
        )}
      </div>
      {dialog === 'decline' && <DeclineItemDialog item={item} reload={() => reloadQueries(client, PLAN_QUERY_KEYS)} onClose={() => setDialog(null)} />}
      {dialog === 'edit' && <EditPlanItemDialog item={item} phases={phases} onClose={() => setDialog(null)} />}
      <ConfirmDeleteDialog
        question={dialog === 'remove' ? t('plans.itemDeleteConfirm') : null}
        onConfirm={async () => void (await act(() => commands.planItemRemove(item.id)))}
        onClose={() => setDialog(null)}
      />
    </li>
  );
}
