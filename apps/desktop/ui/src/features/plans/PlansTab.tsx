// The patient page's plans tab: the patient's plans as cards; choosing one
// replaces the list with the plan editor.
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { plansQuery } from '../../shared/plans/queries';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { NewPlanDialog } from './PlanDialogs';
import { PlanDetail, PlanStatusBadge, TotalsLine } from './PlanDetail';
import { planTitle } from './plan';
import type { Plan } from '../../shared/plans/types';

function PlanCard({ plan, onOpen }: { plan: Plan; onOpen: () => void }) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <li>
      <button type="button" onClick={onOpen} data-plan-card={plan.id} className="flex w-full flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4 text-start hover:border-[#1f5f8b]">
        <span className="flex flex-wrap items-center gap-2">
          <span className="font-semibold text-slate-900">{planTitle(t, plan.title)}</span>
          <PlanStatusBadge status={plan.status} />
        </span>
        <TotalsLine totals={plan.totals} />
        <span className="text-sm text-slate-500">
          {t('plans.itemsCount', { count: plan.totals.items })} · {format.dateTime(plan.createdAt, { dateStyle: 'medium', timeStyle: undefined })}
        </span>
      </button>
    </li>
  );
}

export function PlansTab({ patient, locked }: { patient: { id: string; dateOfBirth: string | null }; locked: boolean }) {
  const { t } = useTranslation();
  const plans = useQuery(plansQuery(patient.id));
  const [chosen, setChosen] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  if (chosen !== null) return <PlanDetail planId={chosen} patient={patient} locked={locked} onBack={() => setChosen(null)} />;
  return (
    <div data-panel="plans" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-3">
        <p className="flex-1 text-sm text-slate-600">{t('plans.intro')}</p>
        {!locked && (
          <Button icon={<Plus className="size-4" aria-hidden="true" />} onClick={() => setCreating(true)}>
            {t('plans.new')}
          </Button>
        )}
      </div>
      {plans.isPending ? (
        <Spinner className="size-6" />
      ) : (plans.data ?? []).length === 0 ? (
        <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">{t('plans.empty')}</p>
      ) : (
        <ul className="grid gap-3 sm:grid-cols-2">
          {(plans.data ?? []).map((plan) => (
            <PlanCard key={plan.id} plan={plan} onOpen={() => setChosen(plan.id)} />
          ))}
        </ul>
      )}
      {creating && (
        <NewPlanDialog
          patientId={patient.id}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            setChosen(id);
          }}
        />
      )}
    </div>
  );
}
