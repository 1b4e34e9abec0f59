// The Chart tab of the patient file: the current chart or the chart of an
// earlier day, the tooth panel of the chosen tooth and the chart's changes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { defaultDentition, type Dentition } from '../../shared/chart/chart';
import { ChartHistoryList } from '../../shared/chart/ChartHistoryList';
import { ChartLegend } from '../../shared/chart/ChartLegend';
import { DentitionSwitch } from '../../shared/chart/DentitionSwitch';
import { useChart, useChartHistory, useChartMetaTable } from '../../shared/chart/queries';
import { ToothChart } from '../../shared/chart/ToothChart';
import { ToothPanel } from '../../shared/chart/ToothPanel';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';

// The distinct days of the history, in the order received (newest first).
export function historyDates(events: readonly { date: string }[]): string[] {
  return [...new Set(events.map((event) => event.date))];
}

export function ChartTab({
  patient,
  locked,
}: {
  patient: { id: string; dateOfBirth: string | null };
  locked: boolean;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const [asOf, setAsOf] = useState<string | null>(null);
  const [dentition, setDentition] = useState<Dentition>(() =>
    defaultDentition(patient.dateOfBirth, todayInZone(format.prefs.timeZone)),
  );
  const [selected, setSelected] = useState<number | null>(null);
  const meta = useChartMetaTable();
  const chart = useChart(patient.id, asOf);
  const history = useChartHistory(patient.id);

  if (meta.isPending || chart.isPending) {
    return (
      <div className="flex justify-center p-6">
        <Spinner className="size-6" />
      </div>
    );
  }
  if (!meta.data) return null;
  const teeth = meta.data.teeth;
  // A chart that cannot be read is drawn without findings.
  const findings = chart.data ?? [];
  const events = history.data ?? [];
  const dates = historyDates(events);
  const tooth = selected === null ? undefined : teeth.find((candidate) => candidate.fdi === selected);

  return (
    <div data-tab-content="chart" className="flex flex-col gap-4 2xl:flex-row 2xl:items-start">
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <DentitionSwitch value={dentition} onChange={setDentition} />
          <label className="flex items-center gap-2 text-sm text-slate-700">
            {t('chart.history')}
            <select
              className="rounded-md border border-slate-300 bg-white px-2 py-1"
              value={asOf ?? ''}
              onChange={(event) => setAsOf(event.target.value === '' ? null : event.target.value)}
            >
              <option value="">{t('chart.current')}</option>
              {dates.map((date) => (
                <option key={date} value={date}>
                  {format.date(date)}
                </option>
              ))}
            </select>
          </label>
        </div>
        {asOf !== null && (
          <Callout tone="warning">
            <div className="flex flex-wrap items-center justify-between gap-2">
              <span>{t('chart.viewingDate', { date: format.date(asOf) })}</span>
              <Button variant="secondary" onClick={() => setAsOf(null)}>
                {t('chart.backToCurrent')}
              </Button>
            </div>
          </Callout>
        )}
        <div className="rounded-xl border border-slate-200 bg-white p-4">
          <ToothChart
            meta={meta.data}
            findings={findings}
            dentition={dentition}
            selected={selected}
            onSelect={setSelected}
          />
        </div>
        <ChartLegend shown={findings} />
        {asOf === null && findings.length === 0 && <p className="text-slate-600">{t('chart.empty')}</p>}
        {events.length > 0 && <ChartHistoryList events={events} teeth={teeth} onPickDate={setAsOf} />}
      </div>
      <div className="2xl:w-96 2xl:shrink-0">
        {tooth ? (
          <ToothPanel
            key={tooth.fdi}
            patientId={patient.id}
            tooth={tooth}
            teeth={teeth}
            findings={findings.filter((finding) => finding.tooth === tooth.fdi)}
            readOnly={locked || asOf !== null}
            onClose={() => setSelected(null)}
          />
        ) : (
          <p className="rounded-lg border border-dashed border-slate-300 bg-white p-4 text-sm text-slate-600">
            {t('chart.pickTooth')}
          </p>
        )}
      </div>
    </div>
  );
}
