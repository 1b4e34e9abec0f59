// The discount input: a kind (none, percent, amount) and, for a kind, the
// value box. Choosing no discount drops the typed value.
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import type { DiscountKind } from '../../shared/format/percent';
import { discountFromField, INVALID, type DiscountFieldState } from '../../shared/categories/discount_field';

export function DiscountField({
  state,
  onChange,
  label,
  disabled = false,
  describedBy,
}: {
  state: DiscountFieldState;
  onChange: (state: DiscountFieldState) => void;
  label: string;
  disabled?: boolean;
  // The id of the line that carries the value's message, when there is one.
  describedBy?: string;
}) {
  const { t } = useTranslation();
  const id = useId();
  const invalid = discountFromField(state) === INVALID;
  const choose = (kind: DiscountKind) => onChange({ kind, value: kind === '' ? '' : state.value });
  return (
    <div className="flex items-center gap-2">
      <select
        aria-label={label}
        disabled={disabled}
        value={state.kind}
        onChange={(event) => choose(event.target.value as DiscountKind)}
        className={`${INPUT_CLASS} w-auto`}
      >
        <option value="">{t('billing.discountNone')}</option>
        <option value="percent">{t('billing.discountPercent')}</option>
        <option value="amount">{t('billing.discountAmount')}</option>
      </select>
      {state.kind !== '' && (
        <>
          <input
            autoComplete="off"
            id={id}
            dir="ltr"
            inputMode="decimal"
            aria-label={`${label} - ${t('billing.discountValue')}`}
            aria-invalid={invalid}
            aria-describedby={describedBy}
            disabled={disabled}
            value={state.value}
            onChange={(event) => onChange({ kind: state.kind, value: event.target.value })}
            className={`${INPUT_CLASS} w-24`}
          />
          {state.kind === 'percent' && <span aria-hidden="true">%</span>}
        </>
      )}
    </div>
  );
}
