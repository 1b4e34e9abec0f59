// Taking a payment into one owed visit or plan, optionally for one open
// instalment of it. The starting bucket is applied once per opening; later
// refetches leave the user's choice alone. An amount above what remains is
// stopped here; one above an instalment's due is the command's to refuse.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import type { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { bucketsQuery, installmentsQuery, invoicesQuery } from './queries';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { paymentSchema } from '../../shared/forms/schemas/billing';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { moneyToInput, parseMoney } from '../../shared/format/money';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { Spinner } from '../../shared/ui/Spinner';
import { useActivePaymentMethods } from './billing_settings_data';
import { useBucketLabel } from './billing_labels';
import { openInstallments, type PaymentKind } from './payment_data';

type PaymentValues = z.output<typeof paymentSchema>;

export interface BucketPreset {
  appliesTo: PaymentKind;
  id: string;
}

const orNull = (text: string | undefined) => (text === undefined || text.trim() === '' ? null : text.trim());

export function PaymentDialog({ patientId, preset, onClose }: { patientId: string; preset?: BucketPreset | null; onClose: () => void }) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = useBilingualText();
  const bucketLabel = useBucketLabel();
  const errorText = useErrorText();
  const notify = useToast();
  const refreshBilling = useRefreshBilling();
  const formId = useId();

  // Asked again every time the dialog opens, even when fresh.
  const buckets = useQuery({ ...bucketsQuery(patientId), refetchOnMount: 'always' });
  const plans = useQuery(installmentsQuery(patientId));
  const invoices = useQuery(invoicesQuery(patientId));
  const methods = useActivePaymentMethods();

  const form = useSchemaForm(paymentSchema, { appliesTo: 'visit', bucketId: '', amount: '', methodId: '', reference: '', notes: '', installmentId: '' });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const owed = useMemo(() => (buckets.data ?? []).filter((bucket) => bucket.remainingPt > 0), [buckets.data]);
  const kind = form.watch('appliesTo');
  const bucketId = form.watch('bucketId');
  const installmentId = useWatch({ control: form.control, name: 'installmentId' }) ?? '';
  const chosen = owed.find((bucket) => bucket.appliesTo === kind && bucket.id === bucketId) ?? null;
  const open = useMemo(
    () => openInstallments(plans.data ?? [], invoices.data ?? [], kind, bucketId),
    [plans.data, invoices.data, kind, bucketId],
  );

  // A prefilled amount is selected while its field has the focus (it takes
  // it on opening, before the prefill), so that typing replaces it.
  const prefillAmount = (text: string) => {
    form.setValue('amount', text);
    const active = document.activeElement;
    if (active instanceof HTMLInputElement && active.name === 'amount') active.select();
  };

  // The starting bucket, once the buckets have been read in this opening.
  const started = useRef(false);
  useEffect(() => {
    if (started.current || !buckets.isFetchedAfterMount || buckets.isFetching) return;
    started.current = true;
    const start = owed.find((bucket) => preset && bucket.appliesTo === preset.appliesTo && bucket.id === preset.id) ?? owed[0];
    if (!start) return;
    form.setValue('appliesTo', start.appliesTo);
    form.setValue('bucketId', start.id);
    prefillAmount(moneyToInput(start.remainingPt));
    // prefillAmount is made afresh at each render; the buckets' reading starts this.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [buckets.isFetchedAfterMount, buckets.isFetching, owed, preset, form]);

  const firstMethod = methods.data?.[0]?.id;
  useEffect(() => {
    if (firstMethod && form.getValues('methodId') === '') form.setValue('methodId', firstMethod);
  }, [firstMethod, form]);

  // A new bucket, or a change in its open instalments, starts on the first
  // open instalment with the smaller of its due and what remains.
  const firstOpen = open[0] ?? null;
  const chosenRemaining = chosen?.remainingPt ?? null;
  useEffect(() => {
    form.setValue('installmentId', firstOpen?.installment.id ?? '');
    if (chosenRemaining !== null) {
      prefillAmount(moneyToInput(firstOpen ? Math.min(firstOpen.stillDuePt, chosenRemaining) : chosenRemaining));
    }
    // Only the kind, the bucket and the number of open instalments count here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, bucketId, open.length]);

  const chooseKind = (next: PaymentKind) => {
    form.setValue('appliesTo', next);
    form.setValue('bucketId', owed.find((bucket) => bucket.appliesTo === next)?.id ?? '');
  };

  const submit = async (values: PaymentValues) => {
    setError(null);
    const amountPt = parseMoney(values.amount) ?? 0;
    if (chosen && amountPt > chosen.remainingPt) {
      form.setError('amount', { message: 'errors.payment_exceeds_remaining' });
      return;
    }
    setBusy(true);
    try {
      await commands.paymentRecord({
        appliesTo: values.appliesTo,
        visitId: values.appliesTo === 'visit' ? values.bucketId : null,
        planId: values.appliesTo === 'plan' ? values.bucketId : null,
        installmentId: values.installmentId ? values.installmentId : null,
        amountPt,
        methodId: values.methodId,
        reference: orNull(values.reference),
        notes: orNull(values.notes),
      });
      await refreshBilling();
      notify(t('billing.paymentRecorded'), 'success');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const loading = buckets.isFetching || methods.isPending;
  const kinds: { value: PaymentKind; label: string }[] = [
    { value: 'visit', label: t('billing.toVisit') },
    { value: 'plan', label: t('billing.toPlan') },
  ];
  const ofKind = owed.filter((bucket) => bucket.appliesTo === kind);

  return (
    <ModalDialog
      open
      title={t('billing.recordPayment')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(32rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} submitLabel={t('billing.recordPayment')} submitDisabled={owed.length === 0} />}
    >
      {loading ? (
        <div className="flex justify-center p-6">
          <Spinner className="size-6" />
        </div>
      ) : (
        <SchemaForm form={form} onValid={(values) => submit(values as PaymentValues)} id={formId} className="flex flex-col gap-3">
          {owed.length === 0 ? (
            <Callout tone="info">{t('billing.nothingToPay')}</Callout>
          ) : (
            <>
              <fieldset className="flex flex-col gap-1">
                <legend className="mb-1 text-sm font-medium text-slate-700">{t('billing.appliesTo')}</legend>
                <div className="flex flex-wrap gap-4">
                  {kinds.map((option) => {
                    const none = !owed.some((bucket) => bucket.appliesTo === option.value);
                    return (
                      <label key={option.value} className={`inline-flex items-center gap-2 text-sm ${none ? 'opacity-50' : ''}`}>
                        <input
                          type="radio"
                          name={`${formId}-kind`}
                          value={option.value}
                          checked={kind === option.value}
                          disabled={none}
                          onChange={() => chooseKind(option.value)}
                        />
                        {option.label}
                      </label>
                    );
                  })}
                </div>
              </fieldset>
              <SelectField
                name="bucketId"
                label={kind === 'visit' ? t('billing.visit') : t('billing.plan')}
                options={ofKind.map((bucket) => ({
                  value: bucket.id,
                  label: `${bucketLabel(bucket)} — ${t('billing.remaining', { amount: format.money(bucket.remainingPt) })}`,
                }))}
              />
              <TextField
                name="amount"
                label={t('billing.amount')}
                dir="ltr"
                inputMode="decimal"
                inputClassName="tabular-nums"
                autoFocus
                selectOnFocus
                hint={[chosen ? t('billing.maxAmount', { amount: format.money(chosen.remainingPt) }) : null, t('billing.amountExample')].filter(Boolean).join(' · ')}
              />
              <SelectField name="methodId" label={t('billing.method')} options={(methods.data ?? []).map((method) => ({ value: method.id, label: name(method.nameAr, method.nameEn) }))} />
              <TextField name="reference" label={t('billing.reference')} dir="ltr" hint={t('billing.referenceHint')} />
              {open.length > 0 && (
                <SelectField
                  name="installmentId"
                  label={t('billing.installment')}
                  options={[
                    { value: '', label: t('billing.noInstallment') },
                    ...open.map(({ installment, stillDuePt }) => ({
                    value: installment.id,
                    label: [
                      format.plain(installment.seq),
                      format.date(installment.dueDate),
                      format.money(stillDuePt),
                      ...(installment.state === 'overdue' ? [t('billing.overdue')] : []),
                      ].join(' · '),
                    })),
                  ]}
                />
              )}
              <TextField name="notes" label={t('common.notes')} multiline />
              {installmentId !== '' && <p className="text-sm text-slate-600">{t('billing.installmentCap')}</p>}
            </>
          )}
          {error && <Callout tone="danger">{error}</Callout>}
        </SchemaForm>
      )}
    </ModalDialog>
  );
}

