// The nine conditions in their colours; given the shown findings, the
// conditions none of them has are dimmed. Black text keeps a dimmed label
// readable at the contrast the screens hold.
import { useTranslation } from 'react-i18next';
import { CONDITION_COLOURS, CONDITIONS, type Finding } from './chart';

export function ChartLegend({ shown }: { shown?: readonly Finding[] }) {
  const { t } = useTranslation();
  const present = shown ? new Set(shown.map((finding) => finding.condition)) : null;
  return (
    <ul aria-label={t('chart.legend')} className="flex flex-wrap gap-x-4 gap-y-1 text-sm text-black">
      {CONDITIONS.map((condition) => (
        <li
          key={condition}
          data-condition={condition}
          className="flex items-center gap-1.5"
          style={{ opacity: present && !present.has(condition) ? 0.6 : 1 }}
        >
          <span
            aria-hidden="true"
            className="inline-block size-3 rounded-sm"
            style={{ backgroundColor: CONDITION_COLOURS[condition] }}
          />
          {t(`chart.condition.${condition}`)}
        </li>
      ))}
    </ul>
  );
}
