// Adding or editing one procedure. The chart effect shows only for work on a
// tooth or its surfaces; leaving those scopes clears it, so a hidden value
// never blocks a save.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { moneyToInput, parseMoney } from '../../shared/format/money';
import { CheckboxField, NumberField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { procedureSchema } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { FailureAlert } from './tab_parts';
import { textOrNull, type Procedure, type ProcedureCategory, type Scope } from '../../shared/staff/types';
import { showRefusalOnField } from '../../shared/forms/refused_field';

const SCOPES: Scope[] = ['tooth', 'surface', 'arch', 'mouth'];
const EFFECTS = ['filling', 'crown', 'rct', 'implant', 'bridge', 'missing'] as const;
type Effect = (typeof EFFECTS)[number] | '';

const EFFECT_KEYS: Record<(typeof EFFECTS)[number], string> = {
  filling: 'chart.condition.filling',
  crown: 'chart.condition.crown',
  rct: 'chart.condition.rct',
  implant: 'chart.condition.implant',
  bridge: 'chart.condition.bridge',
  missing: 'chart.condition.missing',
};

// The categories a procedure may be given: the active ones and its own.
export function offeredCategories(categories: ProcedureCategory[], own: string | null): ProcedureCategory[] {
  return categories.filter((category) => category.active || category.id === own);
}

interface ProcedureValues {
  code: string;
  nameAr: string;
  nameEn: string;
  defaultDurationMin: number;
  price: string;
  categoryId?: string | null;
  scope: Scope;
  chartEffect: Effect;
  active: boolean;
  vatExempt: boolean;
}

export function ProcedureDialog({
  procedure,
  categories,
  onClose,
}: {
  procedure: Procedure | null;
  categories: ProcedureCategory[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const invalidate = useRefreshGroup('catalog');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const storedEffect = (EFFECTS as readonly string[]).includes(procedure?.chartEffect ?? '')
    ? (procedure?.chartEffect as Effect)
    : '';
  const form = useSchemaForm(procedureSchema, {
    code: procedure?.code ?? '',
    nameAr: procedure?.nameAr ?? '',
    nameEn: procedure?.nameEn ?? '',
    defaultDurationMin: procedure?.defaultDurationMin ?? Number.NaN,
    price: procedure ? moneyToInput(procedure.defaultPricePt) : '',
    categoryId: procedure?.categoryId ?? '',
    scope: procedure?.scope ?? 'tooth',
    chartEffect: storedEffect,
    active: procedure?.active ?? true,
    vatExempt: procedure?.vatExempt ?? false,
  });
  const scope = form.watch('scope');
  const withEffect = scope === 'tooth' || scope === 'surface';
  useEffect(() => {
    if (!withEffect && form.getValues('chartEffect') !== '') form.setValue('chartEffect', '', { shouldDirty: true });
  }, [withEffect, form]);

  const save = async (values: ProcedureValues) => {
    setBusy(true);
    setFailure(null);
    try {
      await commands.procedureSave(procedure?.id ?? null, {
        code: textOrNull(values.code),
        nameAr: textOrNull(values.nameAr),
        nameEn: textOrNull(values.nameEn),
        defaultDurationMin: Number.isNaN(values.defaultDurationMin) ? null : values.defaultDurationMin,
        defaultPricePt: values.price.trim() === '' ? 0 : (parseMoney(values.price) ?? 0),
        categoryId: textOrNull(values.categoryId),
        scope: values.scope,
        chartEffect: values.chartEffect === '' ? null : values.chartEffect,
        active: values.active,
        vatExempt: values.vatExempt,
      });
      await invalidate();
      notify(t('common.saved'));
      onClose();
    } catch (error) {
      if (!showRefusalOnField(form, error)) setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t(procedure ? 'staff.editProcedure' : 'staff.addProcedure')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(34rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId="procedure-form" busy={busy} onCancel={onClose} />}
    >
      <SchemaForm form={form} onValid={save} id="procedure-form" className="flex flex-col gap-3">
        <div className="grid gap-3 sm:grid-cols-2">
          <TextField name="nameAr" label={t('common.nameAr')} dir="rtl" autoFocus />
          <TextField name="nameEn" label={t('common.nameEn')} />
        </div>
        <TextField name="price" label={t('staff.price')} dir="ltr" inputMode="decimal" hint={t('staff.priceHint')} />
        <SelectField
          name="categoryId"
          label={t('staff.category')}
          options={[
            { value: '', label: t('staff.noCategory') },
            ...offeredCategories(categories, procedure?.categoryId ?? null).map((category) => ({
              value: category.id,
              label: name(category.nameAr, category.nameEn),
            })),
          ]}
        />
        <SelectField
          name="scope"
          label={t('staff.scope')}
          options={SCOPES.map((value) => ({ value, label: t(`staff.scopes.${value}`) }))}
        />
        {withEffect && (
          <SelectField
            name="chartEffect"
            label={t('staff.chartEffect')}
            hint={t('staff.chartEffectHint')}
            options={[
              { value: '', label: t('staff.chartEffectNone') },
              ...EFFECTS.map((value) => ({ value, label: t(EFFECT_KEYS[value]) })),
            ]}
          />
        )}
        <TextField name="code" label={t('staff.code')} dir="ltr" hint={t('common.optional')} />
        <NumberField
          name="defaultDurationMin"
          label={t('staff.defaultDuration')}
          hint={t('staff.defaultDurationHint')}
        />
        <CheckboxField name="vatExempt" label={t('billing.vatExempt')} />
        <CheckboxField name="active" label={t('common.active')} />
      </SchemaForm>
      <FailureAlert text={failure} />
    </ModalDialog>
  );
}
