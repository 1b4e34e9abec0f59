// The wizard's four steps as numbered captions: the current one bold with a
// filled circle, the earlier ones in the primary colour, the later muted.
import { useTranslation } from 'react-i18next';

export const STEPS = ['file', 'map', 'review', 'done'] as const;
export type Step = (typeof STEPS)[number];

export function StepList({ step }: { step: Step }) {
  const { t } = useTranslation();
  const current = STEPS.indexOf(step);
  return (
    <ol className="flex flex-wrap gap-x-6 gap-y-2 text-sm" data-testid="migrate-steps">
      {STEPS.map((name, index) => {
        const tone =
          index === current ? 'font-bold text-slate-900' : index < current ? 'text-[#1f5f8b]' : 'text-slate-500';
        const circle =
          index === current
            ? 'bg-[#1f5f8b] text-white border-[#1f5f8b]'
            : index < current
              ? 'border-[#1f5f8b] text-[#1f5f8b]'
              : 'border-slate-400 text-slate-600';
        return (
          <li
            key={name}
            aria-current={index === current ? 'step' : undefined}
            tabIndex={index === current ? -1 : undefined}
            className={`flex items-center gap-2 ${tone}`}
          >
            <span
              aria-hidden="true"
              className={`inline-flex h-6 w-6 items-center justify-center rounded-full border text-xs ${circle}`}
            >
              {index + 1}
            </span>
            {t(`dataio.migrate.steps.${name}`)}
          </li>
        );
      })}
    </ol>
  );
}
