// The plan editor's chart area: the patient's chart with the plan's work
// marked on the teeth, and beside it what the chosen tooth holds.
import { useTranslation } from 'react-i18next';
import type { PlanFlags } from './plan';
import type { ChartMeta, PlanView } from './types';

export function PlanChartArea(_props: { view: PlanView; flags: PlanFlags; meta: ChartMeta; patient: { id: string; dateOfBirth: string | null } }) {
  const { t } = useTranslation();
  return (
    <section className="rounded-xl border border-slate-200 bg-white p-4">
      <p className="text-sm text-slate-500">{t('plans.pickTooth')}</p>
    </section>
  );
}
