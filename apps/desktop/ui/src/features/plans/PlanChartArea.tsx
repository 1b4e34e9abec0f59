// The plan editor's chart area: the patient's chart with the plan's work
// marked on the teeth, and beside it the chosen tooth, read-only, with the
// plan's items on it and the form that adds work to it.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { defaultDentition, type ChartMeta, type Dentition } from '../../shared/chart/chart';
import { ChartLegend } from '../../shared/chart/ChartLegend';
import { DentitionSwitch } from '../../shared/chart/DentitionSwitch';
import { useChart } from '../../shared/chart/queries';
import { ToothChart } from '../../shared/chart/ToothChart';
import { ToothPanel } from '../../shared/chart/ToothPanel';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { moneyText, planToothMarks, surfacesShown, type PlanFlags } from './plan';
import { PlanItemForm } from './PlanItemForm';
import type { PlanView } from '../../shared/plans/types';

function ToothWork({ view, tooth, meta, flags }: { view: PlanView; tooth: number; meta: ChartMeta; flags: PlanFlags }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const [adding, setAdding] = useState(false);
  const items = view.items.filter((item) => item.tooth === tooth);
  // The added item's row takes the focus from the form that closes.
  const list = useRef<HTMLDivElement>(null);
  const focusNext = useFocusAfter(view.items);
  return (
    <div ref={list} className="flex flex-col gap-2 border-t border-slate-100 pt-3">
      <h4 className="text-sm font-semibold text-slate-700">{t('plans.toothWork')}</h4>
      {items.length === 0 ? (
        <p className="text-sm text-slate-500">{t('plans.noItems')}</p>
      ) : (
        <ul className="flex flex-col gap-1 text-sm">
          {items.map((item) => {
            const declined = item.status === 'declined';
            return (
              <li key={item.id} data-tooth-item={item.id} tabIndex={-1} className={`flex flex-wrap items-center gap-2 ${declined ? 'text-slate-500' : ''}`}>
                <span className="flex-1">
                  {name(item.nameAr, item.nameEn)}
                  {item.surfaces && (
                    <>
                      {' '}
                      <span dir="ltr">({surfacesShown(item.surfaces, item.tooth, meta)})</span>
                    </>
                  )}
                  {declined && <span className="ms-1 text-amber-800">{t('plans.itemStatus.declined')}</span>}
                </span>
                <span className={`tabular-nums ${declined ? 'line-through' : ''}`}>{moneyText(item.lineTotalPt, format.money)}</span>
              </li>
            );
          })}
        </ul>
      )}
      {flags.canAddItems &&
        (adding ? (
          <PlanItemForm
            key={tooth}
            planId={view.plan.id}
            planStatus={view.plan.status}
            phases={view.phases}
            tooth={tooth}
            onClose={() => setAdding(false)}
            onAdded={(id) => focusNext(() => [...(list.current?.querySelectorAll<HTMLElement>('[data-tooth-item]') ?? [])].find((row) => row.dataset.toothItem === id))}
          />
        ) : (
          <div>
            <Button variant="secondary" onClick={() => setAdding(true)}>
              {t('plans.addItem')}
            </Button>
          </div>
        ))}
    </div>
  );
}

export function PlanChartArea({ view, flags, meta, patient }: { view: PlanView; flags: PlanFlags; meta: ChartMeta; patient: { id: string; dateOfBirth: string | null } }) {
  const { t } = useTranslation();
  const format = useFormat();
  const chart = useChart(patient.id, null);
  const [dentition, setDentition] = useState<Dentition>(() => defaultDentition(patient.dateOfBirth, todayInZone(format.prefs.timeZone)));
  const [selected, setSelected] = useState<number | null>(null);
  const findings = chart.data ?? [];
  const tooth = selected === null ? undefined : meta.teeth.find((entry) => entry.fdi === selected);
  return (
    <section aria-label={t('patients.tabs.chart')} className="grid gap-4 rounded-xl border border-slate-200 bg-white p-4 2xl:grid-cols-[minmax(0,1fr)_20rem]">
      <div className="flex min-w-0 flex-col gap-3">
        <DentitionSwitch value={dentition} onChange={setDentition} />
        <ToothChart meta={meta} findings={findings} dentition={dentition} selected={selected} onSelect={setSelected} marks={planToothMarks(view.items)} />
        <ChartLegend />
      </div>
      {tooth ? (
        <ToothPanel key={tooth.fdi} patientId={patient.id} tooth={tooth} teeth={meta.teeth} findings={findings.filter((f) => f.tooth === tooth.fdi)} readOnly onClose={() => setSelected(null)}>
          <ToothWork view={view} tooth={tooth.fdi} meta={meta} flags={flags} />
        </ToothPanel>
      ) : (
        <p className="rounded-lg border border-dashed border-slate-300 p-4 text-sm text-slate-600">{t('plans.pickTooth')}</p>
      )}
    </section>
  );
}
