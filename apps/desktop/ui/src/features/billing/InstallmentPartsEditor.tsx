// The rows of a custom schedule: a due date and an amount each, the labels
// shown on the first row only; the last row cannot be deleted. The sum line
// follows every keystroke and stays in the danger colour until it matches.
import { Plus, Trash2 } from 'lucide-react';
import { useFieldArray, useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { DateField } from '../../shared/forms/DateField';
import { TextField } from '../../shared/forms/fields';
import { useFieldError } from '../../shared/forms/useSchemaForm';
import { parseMoney } from '../../shared/format/money';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';

interface PartRow {
  dueDate: string;
  amount: string;
}

const piastresOf = (text: unknown) => (typeof text === 'string' ? (parseMoney(text) ?? 0) : 0);

export function InstallmentPartsEditor() {
  const { t } = useTranslation();
  const format = useFormat();
  const { control } = useFormContext<{ parts: PartRow[]; total: string }>();
  const { fields, append, remove } = useFieldArray({ control, name: 'parts' });
  const parts = useWatch({ control, name: 'parts' }) ?? [];
  const total = piastresOf(useWatch({ control, name: 'total' }));
  const sum = parts.reduce((running, part) => running + piastresOf(part?.amount), 0);
  const ownError = useFieldError('parts');
  const rootError = useFieldError('parts.root');
  const listError = ownError ?? rootError;

  return (
    <div className="flex flex-col gap-2" data-editor="installment-parts">
      {fields.map((field, index) => {
        const label = (text: string) => (index === 0 ? text : <span className="sr-only">{text}</span>);
        return (
          <div key={field.id} data-part={index} className="flex items-end gap-2">
            <div className="min-w-0 flex-1">
              <DateField name={`parts.${index}.dueDate`} label={label(t('billing.dueDate'))} />
            </div>
            <div className="w-36">
              <TextField
                name={`parts.${index}.amount`}
                label={label(t('billing.amount'))}
                dir="ltr"
                inputMode="decimal"
                inputClassName="tabular-nums"
              />
            </div>
            <button
              type="button"
              aria-label={t('common.delete')}
              title={t('common.delete')}
              disabled={fields.length === 1}
              onClick={() => remove(index)}
              className="mb-1 rounded-md p-1.5 text-slate-600 hover:bg-slate-100 disabled:opacity-40"
            >
              <Trash2 className="size-4" aria-hidden="true" />
            </button>
          </div>
        );
      })}
      <div>
        <Button
          variant="secondary"
          icon={<Plus className="size-4" aria-hidden="true" />}
          onClick={() => append({ dueDate: '', amount: '' })}
        >
          {t('billing.addInstallment')}
        </Button>
      </div>
      <p
        data-sum={sum === total ? 'equal' : 'differs'}
        className={`text-sm tabular-nums ${sum === total ? 'text-slate-500' : 'text-red-700'}`}
      >
        {t('billing.partsSum', { sum: format.money(sum), total: format.money(total) })}
      </p>
      {listError && <p className="text-xs text-red-700">{listError}</p>}
    </div>
  );
}
