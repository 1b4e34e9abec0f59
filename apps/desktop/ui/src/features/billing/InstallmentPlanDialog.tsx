// Splitting what a visit, a plan or an invoice still owes into dated
// instalments: equal parts every few months, or rows typed one by one. Every
// field is checked in both modes, and a total above what remains is stopped
// here before the command is asked.
import { useId, useState } from 'react';
import { useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import type { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { DateField } from '../../shared/forms/DateField';
import { NumberField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { installmentPlanSchema, showsEqualPreview } from '../../shared/forms/schemas/billing';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { todayInZone } from '../../shared/format/calendar';
import { moneyToInput, parseMoney } from '../../shared/format/money';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { equalParts } from './installment_split';
import { InstallmentPartsEditor } from './InstallmentPartsEditor';

type PlanValues = z.output<typeof installmentPlanSchema>;

export type ScheduleScope = 'visit' | 'plan' | 'invoice';

export function InstallmentPlanDialog({
  scope,
  id,
  remainingPt,
  title,
  onClose,
}: {
  scope: ScheduleScope;
  id: string;
  remainingPt: number;
  title: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const refreshBilling = useRefreshBilling();
  const formId = useId();
  const today = todayInZone(format.prefs.timeZone);
  const form = useSchemaForm(installmentPlanSchema, {
    mode: 'equal',
    total: moneyToInput(remainingPt),
    count: 3,
    firstDue: today,
    everyMonths: 1,
    parts: [{ dueDate: today, amount: '' }],
    notes: '',
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const mode = useWatch({ control: form.control, name: 'mode' });
  const count = useWatch({ control: form.control, name: 'count' });
  const totalText = useWatch({ control: form.control, name: 'total' });
  const totalPt = typeof totalText === 'string' ? (parseMoney(totalText) ?? 0) : 0;
  const preview = showsEqualPreview(Number(count)) && totalPt > 0 ? equalParts(totalPt, Number(count)) : [];

  const submit = async (values: PlanValues) => {
    setError(null);
    const total = parseMoney(values.total) ?? 0;
    if (total > remainingPt) {
      form.setError('total', { message: 'errors.invalid_installment_total' });
      return;
    }
    const equal = values.mode === 'equal';
    const notes = values.notes.trim();
    setBusy(true);
    try {
      await commands.installmentsCreate({
        appliesTo: scope,
        visitId: scope === 'visit' ? id : null,
        planId: scope === 'plan' ? id : null,
        invoiceId: scope === 'invoice' ? id : null,
        totalPt: total,
        count: equal ? values.count : null,
        firstDue: equal ? values.firstDue : null,
        everyMonths: equal ? values.everyMonths : null,
        parts: equal ? null : values.parts.map((part) => ({ dueDate: part.dueDate, amountPt: parseMoney(part.amount.trim()) ?? 0 })),
        notes: notes === '' ? null : notes,
      });
      await refreshBilling();
      notify(t('billing.installmentsCreated'), 'success');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={title}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(36rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} submitLabel={t('billing.createInstallments')} />}
    >
      <SchemaForm form={form} onValid={(values) => submit(values as PlanValues)} id={formId} className="flex flex-col gap-3">
        <TextField
          name="total"
          label={t('billing.installmentTotal')}
          dir="ltr"
          inputMode="decimal"
          inputClassName="tabular-nums"
          hint={t('billing.maxAmount', { amount: format.money(remainingPt) })}
        />
        <SelectField
          name="mode"
          label={t('billing.installmentMode')}
          options={[
            { value: 'equal', label: t('billing.modeEqual') },
            { value: 'custom', label: t('billing.modeCustom') },
          ]}
        />
        {mode === 'equal' ? (
          <>
            <div className="grid gap-3 sm:grid-cols-3">
              <NumberField name="count" label={t('billing.installmentCount')} />
              <DateField name="firstDue" label={t('billing.firstDue')} />
              <NumberField name="everyMonths" label={t('billing.everyMonths')} />
            </div>
            {preview.length > 0 && (
              <ol data-preview="" className="grid list-inside list-decimal grid-cols-2 gap-x-4 text-sm tabular-nums sm:grid-cols-3">
                {preview.map((part, index) => (
                  <li key={index}>{format.money(part)}</li>
                ))}
              </ol>
            )}
            <p className="text-xs text-slate-500">{t('billing.remainderLast')}</p>
          </>
        ) : (
          <InstallmentPartsEditor />
        )}
        <TextField name="notes" label={t('common.notes')} multiline />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
