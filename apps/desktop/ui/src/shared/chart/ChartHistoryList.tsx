// The newest chart changes, each dated with a button that shows the chart of
// that day; removals are struck through.
import * as Collapsible from '@radix-ui/react-collapsible';
import { ChevronDown } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../format/useFormat';
import { toothDisplayLabel, type ChartEvent, type ChartTooth } from './chart';

export const HISTORY_SHOWN = 12;

export function ChartHistoryList({
  events,
  teeth,
  onPickDate,
}: {
  events: readonly ChartEvent[];
  teeth: readonly ChartTooth[];
  onPickDate: (date: string) => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <Collapsible.Root defaultOpen className="rounded-lg border border-slate-200 bg-white">
      <h3>
        <Collapsible.Trigger className="group flex w-full items-center justify-between px-4 py-2 text-start font-semibold text-slate-900">
          {t('chart.historyList')}
          <ChevronDown aria-hidden="true" className="size-4 transition-transform group-data-[state=open]:rotate-180" />
        </Collapsible.Trigger>
      </h3>
      <Collapsible.Content>
        <ol className="divide-y divide-slate-100 px-4 pb-2">
          {events.slice(0, HISTORY_SHOWN).map((event) => {
            const text = t(`chart.event.${event.kind}`, {
              condition: t(`chart.condition.${event.finding.condition}`),
              tooth: toothDisplayLabel(teeth, event.finding.tooth, format.plain),
            });
            return (
              <li
                key={`${event.kind}-${event.finding.id}-${event.at}`}
                data-kind={event.kind}
                className="flex items-baseline gap-3 py-1.5 text-sm"
              >
                <button
                  type="button"
                  className="shrink-0 text-sky-800 underline underline-offset-2"
                  onClick={() => onPickDate(event.date)}
                >
                  {format.date(event.date)}
                </button>
                {event.kind === 'removed' ? (
                  <s className="text-slate-500">{text}</s>
                ) : (
                  <span className="text-slate-800">{text}</span>
                )}
              </li>
            );
          })}
        </ol>
      </Collapsible.Content>
    </Collapsible.Root>
  );
}
