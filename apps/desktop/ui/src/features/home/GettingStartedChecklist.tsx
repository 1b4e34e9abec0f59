// The home screen's list of what a new clinic still has to set up, which
// any user of the device can hide and show again.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { ChevronRight, Circle, CircleCheck } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { onboardingQuery } from '../../lib/cache/first_queries';
import { commands } from '../../lib/client/command_client';
import { useFormat } from '../../shared/format/useFormat';
import { ONBOARDING_KEY } from '../../shared/query_keys';
import { Button } from '../../shared/ui/Button';
import { checklistView, onboardingSteps } from './onboarding';

export function GettingStartedChecklist() {
  const { t } = useTranslation();
  const format = useFormat();
  const client = useQueryClient();
  const { data } = useQuery(onboardingQuery());
  if (!data) return null;

  const setDismissed = async (dismissed: boolean) => {
    try {
      await commands.onboardingSetDismissed(dismissed);
    } catch {
      // The list stays as it was.
      return;
    }
    await client.invalidateQueries({ queryKey: ONBOARDING_KEY });
  };

  const view = checklistView(data);
  if (view === 'nothing') return null;
  const steps = onboardingSteps(data);
  const counts = { done: format.number(steps.filter((step) => step.done).length), total: format.number(steps.length) };
  if (view === 'show-button') {
    return (
      <div className="mb-6">
        <Button variant="link" onClick={() => void setDismissed(false)}>
          {t('gettingStarted.show', counts)}
        </Button>
      </div>
    );
  }
  return (
    <section aria-labelledby="getting-started-title" className="mb-6 rounded-xl border border-slate-200 bg-white p-5">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 id="getting-started-title" className="text-lg font-semibold text-slate-900">
            {t('gettingStarted.title')}
          </h2>
          <p className="text-sm text-slate-500">{t('gettingStarted.progress', counts)}</p>
        </div>
        <Button variant="ghost" onClick={() => void setDismissed(true)}>
          {t('gettingStarted.hide')}
        </Button>
      </div>
      <ol className="mt-4 flex flex-col gap-1">
        {steps.map((step) => (
          <li key={step.key}>
            <Link to={step.to} className="flex items-center gap-3 rounded-lg px-3 py-2 hover:bg-slate-50" data-step={step.key}>
              {step.done ? (
                <CircleCheck aria-hidden="true" className="size-5 shrink-0 text-emerald-600" />
              ) : (
                <Circle aria-hidden="true" className="size-5 shrink-0 text-slate-500" />
              )}
              <span className="min-w-0 flex-1">
                <span className={`block font-medium ${step.done ? 'text-slate-500 line-through' : 'text-slate-900'}`}>
                  {t(`gettingStarted.steps.${step.key}.title`)}
                </span>
                <span className="block text-sm text-slate-500">{t(`gettingStarted.steps.${step.key}.hint`)}</span>
                <span className="sr-only">{t(step.done ? 'gettingStarted.done' : 'gettingStarted.todo')}</span>
              </span>
              <ChevronRight aria-hidden="true" className="size-4 shrink-0 text-slate-500 rtl:-scale-x-100" />
            </Link>
          </li>
        ))}
      </ol>
    </section>
  );
}
