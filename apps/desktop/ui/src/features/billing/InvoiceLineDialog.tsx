// Adding or editing one line of a draft: descriptions, quantity, price, the
// line discount with its reason, and the VAT exemption.
import { cloneElement, useId, useState, type InputHTMLAttributes, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { messageText } from '../../lib/i18n/limit_message';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { moneyToInput } from '../../shared/format/money';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { DiscountField } from '../categories';
import { discountToField, NO_DISCOUNT } from '../../shared/categories/discount_field';
import { lineRequest, type FormErrors, type LineForm } from './billing_forms';
import type { InvoiceLine } from './billing_types';

export function lineFormOf(line: InvoiceLine | null): LineForm {
  if (!line)
    return {
      descriptionAr: '',
      descriptionEn: '',
      qty: '1',
      price: '',
      discount: NO_DISCOUNT,
      discountReason: '',
      vatExempt: false,
    };
  return {
    descriptionAr: line.descriptionAr ?? '',
    descriptionEn: line.descriptionEn ?? '',
    qty: String(line.qty),
    price: moneyToInput(line.unitPricePt),
    discount: discountToField(line.discount),
    discountReason: line.discountReason ?? '',
    vatExempt: line.vatExempt,
  };
}

// A labelled control with its error, or else its hint, under it; the control
// is described by that line, so a screen reader reads the message with it.
function Field({
  id,
  label,
  hint,
  error,
  children,
}: {
  id: string;
  label: string;
  hint?: string;
  error?: string;
  children: ReactElement<InputHTMLAttributes<HTMLInputElement>>;
}) {
  const { t } = useTranslation();
  const noteId = error || hint ? `${id}-note` : undefined;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-700">
        {label}
      </label>
      {cloneElement(children, { 'aria-describedby': noteId })}
      {noteId && (
        <p
          id={noteId}
          className={`text-xs ${error ? 'text-red-700' : 'text-slate-500'}`}
          data-field-error={error ? id : undefined}
        >
          {error ? messageText(t, error) : hint}
        </p>
      )}
    </div>
  );
}

export function InvoiceLineDialog({
  invoiceId,
  line,
  onClose,
}: {
  invoiceId: string;
  line: InvoiceLine | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const refresh = useRefreshBilling();
  const id = useId();
  const [form, setForm] = useState<LineForm>(() => lineFormOf(line));
  const [errors, setErrors] = useState<FormErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (patch: Partial<LineForm>) => setForm((now) => ({ ...now, ...patch }));

  const save = async () => {
    const request = lineRequest(form);
    if ('errors' in request) {
      setErrors(request.errors);
      return;
    }
    setErrors({});
    setFailure(null);
    setBusy(true);
    try {
      if (line) await commands.invoiceUpdateLine(line.id, request.input);
      else await commands.invoiceAddLine(invoiceId, request.input);
      await refresh();
      onClose();
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  const formId = `${id}-form`;
  return (
    <ModalDialog
      open
      title={line ? t('billing.editLine') : t('billing.addLine')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(32rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <form
        autoComplete="off"
        id={formId}
        noValidate
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <Field id={`${id}-ar`} label={t('common.nameAr')} error={errors.descriptionAr}>
          <input
            autoComplete="off"
            id={`${id}-ar`}
            dir="rtl"
            autoFocus
            className={INPUT_CLASS}
            value={form.descriptionAr}
            aria-invalid={!!errors.descriptionAr}
            onChange={(event) => set({ descriptionAr: event.target.value })}
          />
        </Field>
        <Field id={`${id}-en`} label={t('common.nameEn')} error={errors.descriptionEn}>
          <input
            autoComplete="off"
            id={`${id}-en`}
            dir="ltr"
            className={INPUT_CLASS}
            value={form.descriptionEn}
            aria-invalid={!!errors.descriptionEn}
            onChange={(event) => set({ descriptionEn: event.target.value })}
          />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field id={`${id}-qty`} label={t('plans.quantity')} error={errors.qty}>
            <input
              autoComplete="off"
              id={`${id}-qty`}
              dir="ltr"
              inputMode="numeric"
              className={INPUT_CLASS}
              value={form.qty}
              aria-invalid={!!errors.qty}
              onChange={(event) => set({ qty: event.target.value })}
            />
          </Field>
          <Field
            id={`${id}-price`}
            label={t('billing.unitPrice')}
            hint={t('billing.priceExclusive')}
            error={errors.price}
          >
            <input
              autoComplete="off"
              id={`${id}-price`}
              dir="ltr"
              inputMode="decimal"
              className={INPUT_CLASS}
              value={form.price}
              aria-invalid={!!errors.price}
              onChange={(event) => set({ price: event.target.value })}
            />
          </Field>
        </div>
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium text-slate-700">{t('billing.lineDiscount')}</span>
          <DiscountField
            state={form.discount}
            onChange={(discount) => set({ discount })}
            label={t('billing.lineDiscount')}
            describedBy={errors.discountValue ? `${id}-discount-note` : undefined}
          />
          {errors.discountValue && (
            <p id={`${id}-discount-note`} className="text-xs text-red-700" data-field-error="discountValue">
              {messageText(t, errors.discountValue)}
            </p>
          )}
        </div>
        {form.discount.kind !== '' && (
          <Field
            id={`${id}-reason`}
            label={t('billing.discountReason')}
            hint={t('common.optional')}
            error={errors.discountReason}
          >
            <input
              autoComplete="off"
              id={`${id}-reason`}
              className={INPUT_CLASS}
              value={form.discountReason}
              aria-invalid={!!errors.discountReason}
              onChange={(event) => set({ discountReason: event.target.value })}
            />
          </Field>
        )}
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={form.vatExempt}
            onChange={(event) => set({ vatExempt: event.target.checked })}
          />
          {t('billing.vatExempt')}
        </label>
        {failure && <Callout tone="danger">{failure}</Callout>}
      </form>
    </ModalDialog>
  );
}
