// The wizard's numbered step list: earlier steps done, the current one
// highlighted and marked for assistive technology, later ones muted.
import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../../shared/format/useFormat';
import { STEP_LIST } from './setup_input';

export function StepList({ current }: { current: number }) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <ol
      aria-label={t('setup.stepOf', { current: format.number(current + 1), total: format.number(STEP_LIST.length) })}
      className="my-5 flex flex-wrap gap-x-4 gap-y-2"
    >
      {STEP_LIST.map((step, index) => {
        const state = index < current ? 'done' : index === current ? 'current' : 'later';
        return (
          <li
            key={step}
            aria-current={state === 'current' ? 'step' : undefined}
            data-state={state}
            className={`flex items-center gap-1.5 text-sm ${
              state === 'current'
                ? 'font-semibold text-[#1f5f8b]'
                : state === 'done'
                  ? 'text-slate-700'
                  : 'text-slate-500'
            }`}
          >
            <span
              className={`inline-flex size-6 items-center justify-center rounded-full text-xs ${
                state === 'current'
                  ? 'bg-[#1f5f8b] text-white'
                  : state === 'done'
                    ? 'bg-emerald-100 text-emerald-800'
                    : 'border border-slate-300'
              }`}
            >
              {state === 'done' ? <Check aria-hidden="true" className="size-3.5" /> : format.number(index + 1)}
            </span>
            {t(`setup.steps.${step}`)}
          </li>
        );
      })}
    </ol>
  );
}
