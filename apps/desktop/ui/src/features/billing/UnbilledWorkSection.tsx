// The performed work that no invoice holds yet, grouped by visit, with the
// selection and the toolbar that starts a draft from it.
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { useChartMetaTable } from '../../shared/chart/queries';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { UserText } from '../../shared/ui/UserText';
import { WorkChips } from './billing_labels';
import type { UnbilledItem } from './billing_types';
import { NewInvoiceDialog } from './NewInvoiceDialog';
import { unbilledQuery } from './queries';

// The items by visit, groups in the order their first item comes.
export function groupByVisit(items: readonly UnbilledItem[]): { visitId: string; visitDate: string | null; items: UnbilledItem[] }[] {
  const groups = new Map<string, { visitId: string; visitDate: string | null; items: UnbilledItem[] }>();
  for (const item of items) {
    let group = groups.get(item.visitId);
    if (!group) {
      group = { visitId: item.visitId, visitDate: item.visitDate, items: [] };
      groups.set(item.visitId, group);
    }
    group.items.push(item);
  }
  return [...groups.values()];
}

export function useUnbilled(patientId: string, enabled = true) {
  return useQuery({ ...unbilledQuery(patientId), enabled });
}

export function UnbilledWorkSection({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = useBilingualText();
  const navigate = useNavigate();
  const meta = useChartMetaTable().data;
  const unbilled = useUnbilled(patientId);
  // Selected ids in the order they were ticked.
  const [selection, setSelection] = useState<string[]>([]);
  const [dialog, setDialog] = useState<UnbilledItem[] | null>(null);

  const items = unbilled.data ?? [];
  const selected = selection.map((id) => items.find((item) => item.performedId === id)).filter((item): item is UnbilledItem => item !== undefined);
  const allSelected = items.length > 0 && items.every((item) => selection.includes(item.performedId));
  const toggle = (id: string) => setSelection((now) => (now.includes(id) ? now.filter((other) => other !== id) : [...now, id]));
  const total = selected.reduce((sum, item) => sum + item.lineTotalPt, 0);

  return (
    <section data-section="unbilled" className="flex flex-col gap-3">
      <div>
        <h2 className="text-lg font-semibold text-slate-900">{t('billing.unbilled')}</h2>
        <p className="text-sm text-slate-600">{t('billing.unbilledHint')}</p>
      </div>
      {unbilled.isPending ? (
        <Spinner className="size-6" />
      ) : unbilled.isError ? null : items.length === 0 ? (
        <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">{t('billing.nothingUnbilled')}</p>
      ) : (
        <>
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={allSelected}
              disabled={locked}
              onChange={() => setSelection(allSelected ? [] : [...selection, ...items.map((item) => item.performedId).filter((id) => !selection.includes(id))])}
            />
            {t('billing.selectAll')}
          </label>
          {groupByVisit(items).map((group) => (
            <div key={group.visitId} data-unbilled-visit={group.visitId} className="rounded-xl border border-slate-200 bg-white">
              <h3 className="border-b border-slate-100 px-4 py-2 text-sm font-semibold text-slate-700">{t('billing.bucketVisit', { date: group.visitDate ? format.date(group.visitDate) : '—' })}</h3>
              <ul>
                {group.items.map((item) => (
                  <li key={item.performedId} data-unbilled={item.performedId} className="flex items-start gap-3 border-b border-slate-100 px-4 py-2 last:border-0">
                    <input
                      type="checkbox"
                      className="mt-1"
                      aria-label={name(item.nameAr, item.nameEn)}
                      checked={selection.includes(item.performedId)}
                      disabled={locked}
                      onChange={() => toggle(item.performedId)}
                    />
                    <div className="flex min-w-0 flex-1 flex-col gap-1">
                      <div className="flex flex-wrap items-center gap-2">
                        <span className="font-medium text-slate-900">{name(item.nameAr, item.nameEn)}</span>
                        <WorkChips tooth={item.tooth} surfaces={item.surfaces} arch={item.arch} meta={meta} />
                        {item.late && <Badge tone="warning">{t('billing.lateWork')}</Badge>}
                      </div>
                      <span className="text-sm text-slate-500">
                        {format.number(item.qty)} × {format.money(item.unitPricePt)}
                        {item.planTitle && (
                          <>
                            {' · '}
                            <UserText>{item.planTitle}</UserText>
                          </>
                        )}
                      </span>
                    </div>
                    <span className={`tabular-nums ${item.unitPricePt === 0 ? 'text-amber-700' : ''}`}>{format.money(item.lineTotalPt)}</span>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </>
      )}
      {!locked && (
        <div data-unbilled-toolbar className="flex flex-wrap items-center gap-3">
          {selected.length > 0 && <span className="text-sm text-slate-700">{t('billing.selectedWork', { count: selected.length, total: format.money(total) })}</span>}
          <span className="flex-1" />
          <Button disabled={selected.length === 0} onClick={() => setDialog(selected)}>
            {t('billing.createInvoice')}
          </Button>
          <Button
            variant="secondary"
            onClick={() => {
              setSelection([]);
              setDialog([]);
            }}
          >
            {t('billing.manualInvoice')}
          </Button>
        </div>
      )}
      {dialog !== null && (
        <NewInvoiceDialog
          patientId={patientId}
          selected={dialog}
          onClose={() => setDialog(null)}
          onCreated={(id) => {
            setDialog(null);
            setSelection([]);
            void navigate({ to: '/invoices/$id', params: { id } });
          }}
        />
      )}
    </section>
  );
}
