// Adding a catalogue procedure to a plan (for a chosen tooth, or for an arch
// or the whole mouth) and editing an item's surfaces, quantity, price, phase
// and notes. Prices are typed as money and sent in piastres.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { NumberField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { maxText, NO_KEY, trimmed, wholeNumber } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { moneyToInput, parseMoney } from '../../shared/format/money';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import type { Procedure } from '../../shared/staff/types';
import { SurfacePicker } from '../../shared/chart/SurfacePicker';
import { ProcedureOptionGroups } from '../staff';
import { isFrontTooth, PLAN_QUERY_KEYS, reloadQueries } from './plan';
import { useActiveProcedures, useProcedureCategories } from '../../shared/plans/queries';
import type { PlanItem, PlanPhase, PlanStatus } from '../../shared/plans/types';
import { useChartMetaTable } from '../../shared/chart/queries';

const itemFields = {
  surfaces: z.string({ error: 'errors.invalid_surfaces' }).regex(/^[MODBL]*$/, 'errors.invalid_surfaces'),
  qty: wholeNumber(1, 999, 'errors.invalid_quantity'),
  price: trimmed().refine((value) => value !== '' && parseMoney(value) !== null, 'errors.invalid_price'),
  phaseId: z.string({ error: NO_KEY }),
  notes: maxText(200),
};
const addSchema = z.object({
  procedureId: z.string({ error: 'errors.procedure_required' }).min(1, 'errors.procedure_required'),
  arch: z.enum(['', 'upper', 'lower'], { error: NO_KEY }),
  ...itemFields,
});
const editSchema = z.object(itemFields);
type AddFields = z.output<typeof addSchema>;
type EditFields = z.output<typeof editSchema>;

const orNull = (value: string) => (value === '' ? null : value);

function PhaseChoice({ phases }: { phases: PlanPhase[] }) {
  const { t } = useTranslation();
  if (phases.length === 0) return null;
  return (
    <SelectField
      name="phaseId"
      label={t('plans.phase')}
      options={[{ value: '', label: t('plans.noPhase') }, ...phases.map((p) => ({ value: p.id, label: p.name }))]}
    />
  );
}

// The procedures that fit the target: with a tooth, tooth and surface work; without, arch and mouth work.
export function proceduresFor(procedures: Procedure[], tooth: number | null): Procedure[] {
  return procedures.filter((p) =>
    tooth === null ? p.scope === 'arch' || p.scope === 'mouth' : p.scope === 'tooth' || p.scope === 'surface',
  );
}

export function PlanItemForm({
  planId,
  planStatus,
  phases,
  tooth,
  onClose,
  onAdded,
  formId,
}: {
  planId: string;
  planStatus: PlanStatus;
  phases: PlanPhase[];
  tooth: number | null;
  onClose: () => void;
  // Told the new item's id as soon as it exists, before the plan is read again.
  onAdded?: (itemId: string) => void;
  // Set when a dialog's footer submits the form.
  formId?: string;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const procedures = useActiveProcedures();
  const categories = useProcedureCategories();
  const meta = useChartMetaTable();
  const form = useSchemaForm(addSchema, {
    procedureId: '',
    surfaces: '',
    arch: '',
    qty: 1,
    price: '',
    phaseId: '',
    notes: '',
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const offered = proceduresFor(procedures.data ?? [], tooth);
  const chosen = offered.find((p) => p.id === form.watch('procedureId')) ?? null;
  const reopens = planStatus === 'completed';

  const chooseProcedure = (id: string) => {
    const procedure = offered.find((p) => p.id === id);
    form.setValue('procedureId', id, { shouldValidate: form.formState.isSubmitted });
    form.setValue('price', procedure ? moneyToInput(procedure.defaultPricePt) : '');
    form.setValue('surfaces', '');
    form.setValue('arch', '');
  };

  const save = async (values: AddFields) => {
    setError(null);
    if (chosen?.scope === 'surface' && values.surfaces === '') {
      setError(t('errors.surfaces_required'));
      return;
    }
    if (chosen?.scope === 'arch' && values.arch === '') {
      setError(t('errors.arch_required'));
      return;
    }
    setBusy(true);
    try {
      const itemId = await commands.planItemAdd<string>(planId, {
        procedureId: values.procedureId,
        phaseId: orNull(values.phaseId),
        tooth,
        surfaces: chosen?.scope === 'surface' ? orNull(values.surfaces) : null,
        arch: chosen?.scope === 'arch' ? orNull(values.arch) : null,
        qty: values.qty,
        unitPricePt: parseMoney(values.price),
        description: orNull(values.notes),
      });
      onAdded?.(itemId);
      await reloadQueries(client, PLAN_QUERY_KEYS);
      notify(t(reopens ? 'plans.itemAddedReopened' : 'plans.itemAdded'), 'success');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const procedureField = form.register('procedureId');
  const procedureError = form.formState.errors.procedureId;
  return (
    <SchemaForm form={form} onValid={(values) => save(values as AddFields)} id={formId} className="flex flex-col gap-3">
      {reopens && <Callout tone="warning">{t('plans.reopenNotice')}</Callout>}
      <label className="flex flex-col gap-1">
        <span className="text-sm font-medium text-slate-700">{t('plans.procedure')}</span>
        <select
          {...procedureField}
          // Shown in place of the button that opened it (a dialog focuses it by itself).
          autoFocus={formId === undefined}
          onChange={(event) => chooseProcedure(event.target.value)}
          aria-invalid={procedureError ? true : undefined}
          className="rounded-md border border-slate-300 bg-white px-3 py-1.5 text-sm"
        >
          <option value="">{t('plans.chooseProcedure')}</option>
          <ProcedureOptionGroups procedures={offered} categories={categories.data ?? []} />
        </select>
        {procedureError && <span className="text-xs text-red-700">{t('errors.procedure_required')}</span>}
      </label>
      {chosen?.scope === 'surface' && tooth !== null && (
        <>
          <SurfacePicker
            required
            value={form.watch('surfaces')}
            anterior={isFrontTooth(tooth, meta.data)}
            onChange={(v) => form.setValue('surfaces', v, { shouldValidate: form.formState.isSubmitted })}
          />
          {form.formState.errors.surfaces && (
            <span className="text-xs text-red-700">{t('errors.invalid_surfaces')}</span>
          )}
        </>
      )}
      {chosen?.scope === 'arch' && (
        <SelectField
          name="arch"
          label={t('plans.arch')}
          options={[
            { value: '', label: '—' },
            { value: 'upper', label: t('plans.archs.upper') },
            { value: 'lower', label: t('plans.archs.lower') },
          ]}
        />
      )}
      <div className="grid grid-cols-2 gap-3">
        <NumberField name="qty" label={t('plans.quantity')} />
        <TextField name="price" label={t('plans.price')} dir="ltr" inputMode="decimal" />
      </div>
      {chosen && (
        <p className={`text-xs ${chosen.defaultPricePt === 0 ? 'text-amber-700' : 'text-slate-500'}`}>
          {t(chosen.defaultPricePt === 0 ? 'plans.priceZero' : 'plans.priceCopied')}
        </p>
      )}
      <PhaseChoice phases={phases} />
      <TextField name="notes" label={t('plans.description')} />
      {error && <Callout tone="danger">{error}</Callout>}
      {formId === undefined && (
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" busy={busy} disabled={busy}>
            {t('plans.addItem')}
          </Button>
        </div>
      )}
    </SchemaForm>
  );
}

// The arch and whole-mouth form, in a dialog of its own.
export function GeneralItemDialog(props: {
  planId: string;
  planStatus: PlanStatus;
  phases: PlanPhase[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const formId = `general-item-${props.planId}`;
  return (
    <ModalDialog
      open
      title={t('plans.addGeneral')}
      onClose={props.onClose}
      footer={<DialogFooter formId={formId} onCancel={props.onClose} submitLabel={t('plans.addItem')} />}
    >
      <PlanItemForm {...props} tooth={null} formId={formId} />
    </ModalDialog>
  );
}

export function EditPlanItemDialog({
  item,
  phases,
  onClose,
}: {
  item: PlanItem;
  phases: PlanPhase[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const client = useQueryClient();
  const meta = useChartMetaTable();
  const form = useSchemaForm(editSchema, {
    surfaces: item.surfaces ?? '',
    qty: item.qty,
    price: Number.isSafeInteger(item.unitPricePt) ? moneyToInput(item.unitPricePt) : '',
    phaseId: item.phaseId ?? '',
    notes: item.description ?? '',
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const withSurfaces = item.scope === 'surface' && item.tooth !== null;

  const save = async (values: EditFields) => {
    setError(null);
    setBusy(true);
    try {
      await commands.planItemUpdate(item.id, {
        phaseId: orNull(values.phaseId),
        surfaces: withSurfaces ? orNull(values.surfaces) : null,
        qty: values.qty,
        unitPricePt: parseMoney(values.price),
        description: orNull(values.notes),
      });
      await reloadQueries(client, PLAN_QUERY_KEYS);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };
  const formId = `edit-item-${item.id}`;
  return (
    <ModalDialog
      open
      title={`${t('plans.editItem')}: ${name(item.nameAr, item.nameEn)}`}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <SchemaForm
        form={form}
        onValid={(values) => save(values as EditFields)}
        id={formId}
        className="flex flex-col gap-3"
      >
        {withSurfaces && (
          <SurfacePicker
            required
            value={form.watch('surfaces')}
            anterior={isFrontTooth(item.tooth!, meta.data)}
            onChange={(v) => form.setValue('surfaces', v, { shouldValidate: form.formState.isSubmitted })}
          />
        )}
        <div className="grid grid-cols-2 gap-3">
          <NumberField name="qty" label={t('plans.quantity')} />
          <TextField name="price" label={t('plans.price')} dir="ltr" inputMode="decimal" />
        </div>
        <PhaseChoice phases={phases} />
        <TextField name="notes" label={t('plans.description')} />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
