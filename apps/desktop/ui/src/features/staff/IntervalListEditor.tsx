// The rows of one interval list: From, a dash, To (midnight as the end of the
// day), a remove button, each row's message under it, and "Add hours".
import { useRef } from 'react';
import { get, useFieldArray, useFormContext, useFormState } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { TimeField } from '../../shared/forms/TimeField';
import { Button } from '../../shared/ui/Button';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { nextInterval, type IntervalRow } from './intervals';

export function IntervalListEditor({ name, emptyText, label }: { name: string; emptyText?: string; label?: string }) {
  const { t } = useTranslation();
  const { control, getValues } = useFormContext();
  const { errors } = useFormState({ control, name });
  const { fields, append, remove } = useFieldArray({ control, name });
  const listError = (get(errors, name) as { message?: string } | undefined)?.message;
  const list = useRef<HTMLDivElement>(null);
  // A new row is typed into at once: its first field takes the focus.
  const focusNext = useFocusAfter(fields.length);
  const add = () => {
    append(nextInterval((getValues(name) ?? []) as IntervalRow[]), { shouldFocus: false });
    const row = fields.length;
    focusNext(() => list.current?.querySelector<HTMLElement>(`[data-interval-row="${row}"] :is(input, select)`));
  };
  return (
    <div ref={list} className="flex flex-col gap-2" data-interval-list={name} role="group" aria-label={label}>
      {fields.length === 0 && (
        <>
          {emptyText && <p className="text-sm text-slate-500">{emptyText}</p>}
          {listError && (
            <p className="text-xs text-red-700" data-field-error={name}>
              {t(listError)}
            </p>
          )}
        </>
      )}
      {fields.map((field, index) => (
        <div key={field.id} className="flex flex-wrap items-end gap-2" data-interval-row={index}>
          <TimeField name={`${name}.${index}.start`} label={t('staff.from')} />
          <span className="pb-2">–</span>
          <TimeField name={`${name}.${index}.end`} label={t('staff.to')} endOfDay />
          <Button
            variant="ghost"
            aria-label={label ? t('staff.deleteIntervalOf', { day: label, n: index + 1 }) : t('common.delete')}
            title={t('common.delete')}
            onClick={() => remove(index)}
          >
            ✕
          </Button>
        </div>
      ))}
      <div>
        <Button
          variant="secondary"
          aria-label={label ? t('staff.addIntervalOf', { day: label }) : undefined}
          onClick={add}
        >
          {t('staff.addInterval')}
        </Button>
      </div>
    </div>
  );
}
