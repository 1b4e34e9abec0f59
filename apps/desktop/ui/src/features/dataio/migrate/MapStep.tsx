// The wizard's second step: match each field to a column, the date format,
// the file numbers, the appointments' doctor, chair and length, the saved
// mappings, and the check that analyses every row.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commands } from '../../../lib/client/command_client';
import { useBilingualText } from '../../../lib/i18n/hooks';
import { useFormat } from '../../../shared/format/useFormat';
import { INPUT_CLASS } from '../../../shared/forms/FieldFrame';
import { PlainField } from '../../../shared/forms/PlainField';
import { PlainNumberInput } from '../../../shared/forms/PlainNumberInput';
import { Button } from '../../../shared/ui/Button';
import { Callout } from '../../../shared/ui/Callout';
import { ltrIsolate } from '../../../shared/ui/Ltr';
import { RadioButtons } from '../../../shared/ui/RadioButtons';
import { chairsQuery, doctorsQuery } from '../../../shared/staff/queries';
import { PaneProgress } from '../PaneCard';
import { assignColumn, columnOf, hasNameField, headerText, isMapped, minutesOf, sampleDate } from './mapping';
import { TemplatesBox } from './TemplatesBox';
import { SampleTable } from './SampleTable';
import { IMPORT_FIELDS, type DateOrder, type Mapping, type SheetView } from './types';

const DATE_ORDERS: { value: DateOrder; key: string }[] = [
  { value: 'auto', key: 'dataio.migrate.dateAuto' },
  { value: 'dmy', key: 'dataio.migrate.dateDmy' },
  { value: 'mdy', key: 'dataio.migrate.dateMdy' },
  { value: 'ymd', key: 'dataio.migrate.dateYmd' },
];

export const radioClass = (checked: boolean) =>
  `rounded-md border px-3 py-1.5 text-sm ${checked ? 'border-[#1f5f8b] bg-sky-50 font-medium text-[#1f5f8b]' : 'border-slate-300 bg-white text-slate-700'}`;

// How the importer reads a sample date in the chosen order.
function datePreviewQuery(order: DateOrder, text: string) {
  return queryOptions({ queryKey: ['migrate-preview-date', order, text], queryFn: () => commands.migratePreviewDate<string | null>(order, text) });
}

function DatePreview({ order, text }: { order: DateOrder; text: string }) {
  const { t } = useTranslation();
  const answer = useQuery(datePreviewQuery(order, text));
  return (
    <p className="text-sm text-slate-700" data-testid="migrate-date-preview" data-answered={answer.isFetched}>
      {t('dataio.migrate.datePreview', { sample: ltrIsolate(text), result: ltrIsolate(answer.data ?? '?') })}
    </p>
  );
}

function AppointmentControls({ mapping, onMapping }: { mapping: Mapping; onMapping: (mapping: Mapping) => void }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const doctors = useQuery(doctorsQuery(false));
  const chairs = useQuery(chairsQuery(false));
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
      <PlainField label={t('dataio.migrate.doctor')}>
        {(id) => (
          <select id={id} className={INPUT_CLASS} value={mapping.doctorId ?? ''} onChange={(event) => onMapping({ ...mapping, doctorId: event.target.value || null })}>
            <option value="" />
            {(doctors.data ?? []).map((doctor) => (
              <option key={doctor.id} value={doctor.id}>
                {name(doctor.nameAr, doctor.nameEn)}
              </option>
            ))}
          </select>
        )}
      </PlainField>
      <PlainField label={t('dataio.migrate.chair')}>
        {(id) => (
          <select id={id} className={INPUT_CLASS} value={mapping.chairId ?? ''} onChange={(event) => onMapping({ ...mapping, chairId: event.target.value || null })}>
            <option value="">{t('dataio.migrate.noChair')}</option>
            {(chairs.data ?? []).map((chair) => (
              <option key={chair.id} value={chair.id}>
                {name(chair.nameAr, chair.nameEn)}
              </option>
            ))}
          </select>
        )}
      </PlainField>
      <PlainField label={t('dataio.migrate.minutes')}>
        {(id) => (
          <PlainNumberInput
            id={id}
            className={INPUT_CLASS}
            value={mapping.apptMinutes}
            onNumber={(typed) => onMapping({ ...mapping, apptMinutes: minutesOf(typed) })}
          />
        )}
      </PlainField>
    </div>
  );
}

export function MapStep({
  view,
  mapping,
  onMapping,
  busy,
  progress,
  onBack,
  onAnalyze,
}: {
  view: SheetView;
  mapping: Mapping;
  onMapping: (mapping: Mapping) => void;
  busy: boolean;
  progress: readonly [number, number] | undefined;
  onBack: () => void;
  onAnalyze: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const date = sampleDate(view, mapping);
  const named = hasNameField(mapping);
  const checking = busy && progress;

  return (
    <div className="flex flex-col gap-4">
      <div>
        <h3 className="text-base font-semibold text-slate-900">{t('dataio.migrate.mapTitle')}</h3>
        <p className="text-sm text-slate-600">{t('dataio.migrate.mapHint')}</p>
      </div>
      <SampleTable view={view} mapping={mapping} />
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3" data-testid="migrate-fields">
        {IMPORT_FIELDS.map((field) => (
          <PlainField key={field} label={t(`dataio.field.${field}`)}>
            {(id) => (
              <select id={id} className={INPUT_CLASS} value={columnOf(mapping, field)} onChange={(event) => onMapping(assignColumn(mapping, field, Number(event.target.value)))}>
                <option value={-1}>{t('dataio.migrate.notImported')}</option>
                {view.headers.map((_, column) => (
                  <option key={column} value={column}>
                    {`${headerText(view.headers, column)} (${column + 1})`}
                  </option>
                ))}
              </select>
            )}
          </PlainField>
        ))}
      </div>
      <div className="flex flex-col gap-2">
        <PlainField label={t('dataio.migrate.dateOrder')}>
          {(id) => (
            <select id={id} className={`${INPUT_CLASS} max-w-md`} value={mapping.dateOrder} onChange={(event) => onMapping({ ...mapping, dateOrder: event.target.value as DateOrder })}>
              {DATE_ORDERS.map((order) => (
                <option key={order.value} value={order.value}>
                  {t(order.key)}
                </option>
              ))}
            </select>
          )}
        </PlainField>
        {date && <DatePreview order={mapping.dateOrder} text={date} />}
      </div>
      <fieldset className="flex flex-col gap-2">
        <legend id="migrate-numbers" className="mb-1 text-sm font-medium text-slate-700">
          {t('dataio.migrate.numbers')}
        </legend>
        <RadioButtons
          aria-labelledby="migrate-numbers"
          className="flex flex-wrap gap-2"
          optionClassName={radioClass}
          value={mapping.keepOldNumbers ? 'keep' : 'new'}
          options={[
            { value: 'keep', label: t('dataio.migrate.numbersKeep') },
            { value: 'new', label: t('dataio.migrate.numbersNew') },
          ]}
          onChange={(value) => onMapping({ ...mapping, keepOldNumbers: value === 'keep' })}
        />
      </fieldset>
      {isMapped(mapping, 'apptDate') && <AppointmentControls mapping={mapping} onMapping={onMapping} />}
      <TemplatesBox mapping={mapping} onMapping={onMapping} />
      {!named && <Callout tone="warning">{t('errors.import_needs_name_column')}</Callout>}
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" onClick={onBack} disabled={busy}>
          {t('dataio.migrate.back')}
        </Button>
        <Button onClick={onAnalyze} disabled={busy || !named} busy={Boolean(checking)}>
          {checking ? t('dataio.migrate.analyzing', { done: format.number(progress[0]), total: format.number(progress[1]) }) : t('dataio.migrate.analyze')}
        </Button>
        <PaneProgress busy={busy} label={t('dataio.migrate.analyze')} progress={progress} />
      </div>
    </div>
  );
}
