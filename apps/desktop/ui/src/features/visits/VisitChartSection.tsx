// The visit page's dental chart: the current chart with the planned work per
// tooth, and the tooth panel whose findings carry this visit.
import { useQuery } from '@tanstack/react-query';
import { patientQuery } from '../../shared/patients/queries';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { defaultDentition, marksFromRows, type Dentition } from '../../shared/chart/chart';
import { ChartLegend } from '../../shared/chart/ChartLegend';
import { DentitionSwitch } from '../../shared/chart/DentitionSwitch';
import { useChart, useChartMetaTable, usePlanMarks } from '../../shared/chart/queries';
import { ToothChart } from '../../shared/chart/ToothChart';
import { ToothPanel } from '../../shared/chart/ToothPanel';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Spinner } from '../../shared/ui/Spinner';
import type { Visit } from '../../shared/visits/visit_record';

interface ToothChoice {
  // The chart's chosen tooth, which the visit's other panels start from.
  selected: number | null;
  onSelect: (tooth: number | null) => void;
}

function VisitChart({
  visit,
  birthDate,
  selected,
  onSelect,
}: { visit: Visit; birthDate: string | null } & ToothChoice) {
  const { t } = useTranslation();
  const format = useFormat();
  const patientId = visit.patient.id;
  const [dentition, setDentition] = useState<Dentition>(() =>
    defaultDentition(birthDate, todayInZone(format.prefs.timeZone)),
  );
  const meta = useChartMetaTable();
  const chart = useChart(patientId, null);
  const marks = usePlanMarks(patientId);
  if (meta.isPending) return <Spinner className="size-6" />;
  if (!meta.data) return null;
  const findings = chart.data ?? [];
  const tooth = selected === null ? undefined : meta.data.teeth.find((candidate) => candidate.fdi === selected);
  return (
    <div className="flex flex-col gap-3">
      <DentitionSwitch value={dentition} onChange={setDentition} />
      <ToothChart
        meta={meta.data}
        findings={findings}
        dentition={dentition}
        selected={selected}
        onSelect={onSelect}
        marks={marks.data ? marksFromRows(marks.data) : undefined}
      />
      <ChartLegend />
      {tooth ? (
        <ToothPanel
          key={tooth.fdi}
          patientId={patientId}
          tooth={tooth}
          teeth={meta.data.teeth}
          findings={findings.filter((finding) => finding.tooth === tooth.fdi)}
          readOnly={visit.patientTrashed === true}
          visitId={visit.id}
          onClose={() => onSelect(null)}
        />
      ) : (
        <p className="rounded-lg border border-dashed border-slate-300 p-4 text-sm text-slate-600">
          {t('chart.pickTooth')}
        </p>
      )}
    </div>
  );
}

export function VisitChartSection({ visit, selected, onSelect }: { visit: Visit } & ToothChoice) {
  const { t } = useTranslation();
  // The starting dentition needs the date of birth, so the chart waits for the record.
  const patient = useQuery(patientQuery(visit.patient.id));
  return (
    <section
      aria-label={t('chart.visitTitle')}
      data-panel="chart"
      className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4"
    >
      <h2 className="font-semibold text-slate-900">{t('chart.visitTitle')}</h2>
      {patient.isPending ? (
        <Spinner className="size-6" />
      ) : (
        <VisitChart
          visit={visit}
          birthDate={patient.data?.dateOfBirth ?? null}
          selected={selected}
          onSelect={onSelect}
        />
      )}
    </section>
  );
}
