// Recording unplanned work from the catalogue in a visit: the procedure, where
// it was done (tooth and surfaces, or arch), quantity, price and notes.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { PERFORMED_QUERY_KEYS } from './visit';
import { NumberField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { maxText, NO_KEY, trimmed, wholeNumber } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { moneyToInput, parseMoney } from '../../shared/format/money';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { procedureCategoriesQuery, proceduresQuery } from '../../shared/staff/queries';
import { ProcedureOptionGroups } from '../staff';
import { isFrontTooth } from './performed';
import { useChartMetaTable } from '../../shared/chart/queries';
import { SurfacePicker } from '../../shared/chart/SurfacePicker';

export interface ChartTooth {
  fdi: number;
  label: string;
  primary: boolean;
}

const recordWorkSchema = z.object({
  procedureId: z.string({ error: 'errors.procedure_required' }).min(1, 'errors.procedure_required'),
  tooth: z.string({ error: NO_KEY }),
  surfaces: z.string({ error: 'errors.invalid_surfaces' }).regex(/^[MODBL]*$/, 'errors.invalid_surfaces'),
  arch: z.enum(['', 'upper', 'lower'], { error: NO_KEY }),
  qty: wholeNumber(1, 999, 'errors.invalid_quantity'),
  price: trimmed().refine((value) => value !== '' && parseMoney(value) !== null, 'errors.invalid_price'),
  notes: maxText(200),
});
type RecordWork = z.output<typeof recordWorkSchema>;

export { PERFORMED_QUERY_KEYS };

export async function reloadAfterPerformed(client: ReturnType<typeof useQueryClient>): Promise<void> {
  await Promise.all(PERFORMED_QUERY_KEYS.map((queryKey) => client.invalidateQueries({ queryKey })));
}

export function RecordWorkDialog({
  visitId,
  doctorId,
  tooth: chartTooth = null,
  onClose,
}: {
  visitId: string;
  // The visit's doctor; the work is recorded as theirs.
  doctorId: string | null;
  // The tooth chosen on the visit's chart: the tooth field starts on it.
  tooth?: number | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const procedures = useQuery(proceduresQuery(true));
  const categories = useQuery(procedureCategoriesQuery(true));
  const meta = useChartMetaTable();
  const startTooth = chartTooth === null ? '' : String(chartTooth);
  const form = useSchemaForm(recordWorkSchema, {
    procedureId: '',
    tooth: startTooth,
    surfaces: '',
    arch: '',
    qty: 1,
    price: '',
    notes: '',
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const all = procedures.data ?? [];
  const chosen = all.find((p) => p.id === form.watch('procedureId')) ?? null;
  const scope = chosen?.scope ?? null;
  const toothText = form.watch('tooth');
  const tooth = toothText === '' ? null : Number(toothText);
  const picked = form.watch('surfaces');

  const chooseProcedure = (id: string) => {
    const procedure = all.find((p) => p.id === id);
    form.setValue('procedureId', id);
    form.setValue('price', procedure ? moneyToInput(procedure.defaultPricePt) : '');
    // Another procedure starts where the dialog started: on the chart's tooth, if one was chosen.
    form.setValue('tooth', startTooth);
    form.setValue('surfaces', '');
    form.setValue('arch', '');
  };

  const save = async (values: RecordWork) => {
    setError(null);
    const withTooth = scope === 'tooth' || scope === 'surface';
    if (withTooth && tooth === null) {
      setError(t('errors.invalid_tooth'));
      return;
    }
    setBusy(true);
    try {
      const notes = values.notes.trim();
      await commands.performedRecord(visitId, {
        procedureId: values.procedureId,
        tooth: withTooth ? tooth : null,
        surfaces: scope === 'surface' ? values.surfaces : null,
        arch: scope === 'arch' && values.arch !== '' ? values.arch : null,
        qty: values.qty,
        unitPricePt: parseMoney(values.price),
        doctorId,
        notes: notes === '' ? null : notes,
      });
      await reloadAfterPerformed(client);
      notify(t('performed.recorded'), 'success');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const formId = `record-work-${visitId}`;
  const procedureField = form.register('procedureId');
  return (
    <ModalDialog
      open
      title={t('performed.recordAnother')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <SchemaForm
        form={form}
        onValid={(values) => save(values as RecordWork)}
        id={formId}
        className="flex flex-col gap-3"
      >
        {doctorId === null && <Callout tone="warning">{t('performed.noDoctor')}</Callout>}
        <label className="flex flex-col gap-1">
          <span>{t('performed.procedure')}</span>
          <select
            {...procedureField}
            onChange={(event) => chooseProcedure(event.target.value)}
            aria-invalid={form.formState.errors.procedureId ? true : undefined}
            className="rounded border border-slate-300 px-2 py-1"
          >
            <option value="">{t('performed.chooseProcedure')}</option>
            <ProcedureOptionGroups procedures={all} categories={categories.data ?? []} />
          </select>
          {form.formState.errors.procedureId && (
            <span className="text-sm text-red-700">{t('errors.procedure_required')}</span>
          )}
        </label>
        {(scope === 'tooth' || scope === 'surface') && (
          <SelectField
            name="tooth"
            label={t('performed.tooth')}
            options={[
              { value: '', label: '—' },
              ...(meta.data?.teeth ?? []).map((entry) => ({
                value: String(entry.fdi),
                label: entry.primary ? `${entry.label} (${t('performed.primaryTooth')})` : entry.label,
              })),
            ]}
          />
        )}
        {scope === 'surface' && tooth !== null && (
          // The same toggles as the finding form's, in the tooth's own letters.
          <SurfacePicker
            required
            value={picked}
            anterior={isFrontTooth(tooth)}
            onChange={(surfaces) => form.setValue('surfaces', surfaces, { shouldValidate: form.formState.isSubmitted })}
          />
        )}
        {scope === 'arch' && (
          <SelectField
            name="arch"
            label={t('performed.arch')}
            options={[
              { value: '', label: '—' },
              { value: 'upper', label: t('performed.upperArch') },
              { value: 'lower', label: t('performed.lowerArch') },
            ]}
          />
        )}
        <NumberField name="qty" label={t('performed.quantity')} />
        <TextField name="price" label={t('performed.unitPrice')} dir="ltr" inputMode="decimal" />
        <TextField name="notes" label={t('performed.notes')} multiline />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
