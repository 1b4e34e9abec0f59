// Recording a condition on a tooth, or changing one: the condition, its
// surfaces (none for a whole-tooth condition), material and notes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useRefreshChart } from '../../lib/cache/refresh_groups';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SelectField, TextField } from '../forms/fields';
import { SchemaForm } from '../forms/SchemaForm';
import { chartFindingSchema } from '../forms/schemas/clinical';
import { useSchemaForm } from '../forms/useSchemaForm';
import { Button } from '../ui/Button';
import { Callout } from '../ui/Callout';
import { CONDITIONS, isWholeToothCondition, type ChartTooth, type Finding, type ToothCondition } from './chart';
import { SurfacePicker } from './SurfacePicker';

export interface FindingInput {
  tooth: number;
  surfaces: string | null;
  condition: ToothCondition;
  material: string | null;
  notes: string | null;
  visitId: string | null;
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

// What the form sends: no surfaces for a whole-tooth condition, whatever was pressed.
export function findingInput(
  tooth: number,
  values: { condition: ToothCondition; surfaces: string; material: string; notes: string },
  visitId: string | null,
): FindingInput {
  return {
    tooth,
    surfaces: isWholeToothCondition(values.condition) || values.surfaces === '' ? null : values.surfaces,
    condition: values.condition,
    material: orNull(values.material),
    notes: orNull(values.notes),
    visitId,
  };
}

export function FindingForm({
  patientId,
  tooth,
  finding,
  visitId,
  onClose,
}: {
  patientId: string;
  tooth: ChartTooth;
  // The finding being changed; null records a new one.
  finding: Finding | null;
  visitId: string | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const refreshChart = useRefreshChart();
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(chartFindingSchema, {
    condition: finding?.condition ?? 'caries',
    surfaces: finding?.surfaces ?? '',
    material: finding?.material ?? '',
    notes: finding?.notes ?? '',
  });
  const condition = form.watch('condition');
  const surfaces = form.watch('surfaces');

  const save = async (values: { condition: ToothCondition; surfaces: string; material: string; notes: string }) => {
    setFailure(null);
    const input = findingInput(tooth.fdi, values, visitId);
    try {
      if (finding) await commands.findingUpdate(finding.id, input);
      else await commands.findingAdd(patientId, input);
    } catch (error) {
      setFailure(errorText(error));
      return;
    }
    await refreshChart();
    notify(t('common.saved'), 'success');
    onClose();
  };

  return (
    <SchemaForm form={form} onValid={save} className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-slate-50 p-3">
      <SelectField name="condition" label={t('chart.conditionLabel')} options={CONDITIONS.map((value) => ({ value, label: t(`chart.condition.${value}`) }))} />
      {!isWholeToothCondition(condition) && (
        <SurfacePicker anterior={tooth.anterior} value={surfaces} onChange={(next) => form.setValue('surfaces', next, { shouldValidate: form.formState.isSubmitted })} />
      )}
      <TextField name="material" label={t('chart.material')} />
      <TextField name="notes" label={t('chart.notes')} multiline />
      {failure && <Callout tone="danger">{failure}</Callout>}
      <div className="flex gap-2">
        <Button type="submit" busy={form.formState.isSubmitting} disabled={form.formState.isSubmitting}>
          {t('common.save')}
        </Button>
        <Button variant="secondary" onClick={onClose}>
          {t('common.cancel')}
        </Button>
      </div>
    </SchemaForm>
  );
}
