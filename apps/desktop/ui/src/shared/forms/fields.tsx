// The plain field components: text, number, select and checkbox.
import type { ReactNode } from 'react';
import { useFormContext } from 'react-hook-form';
import { FieldFrame, INPUT_CLASS } from './FieldFrame';

interface BaseProps {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
}

export function TextField({
  name,
  label,
  hint,
  type = 'text',
  dir,
  autoComplete,
  multiline = false,
}: BaseProps & { type?: string; dir?: 'rtl' | 'ltr' | 'auto'; autoComplete?: string; multiline?: boolean }) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) =>
        multiline ? (
          <textarea {...control} {...register(name)} dir={dir} rows={3} className={INPUT_CLASS} />
        ) : (
          <input {...control} {...register(name)} type={type} dir={dir} autoComplete={autoComplete} className={INPUT_CLASS} />
        )
      }
    </FieldFrame>
  );
}

// The value is read as a number; an empty field gives NaN, which the schema refuses.
export function NumberField({ name, label, hint }: BaseProps) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => (
        <input {...control} {...register(name, { valueAsNumber: true })} type="number" dir="ltr" inputMode="numeric" className={INPUT_CLASS} />
      )}
    </FieldFrame>
  );
}

export interface SelectOption {
  value: string | number;
  label: ReactNode;
}

export function SelectField({ name, label, hint, options, numeric = false }: BaseProps & { options: SelectOption[]; numeric?: boolean }) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => (
        <select
          {...control}
          {...register(name, numeric ? { setValueAs: (value: string) => (value === '' ? NaN : Number(value)) } : {})}
          className={INPUT_CLASS}
        >
          {options.map((option) => (
            <option key={String(option.value)} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )}
    </FieldFrame>
  );
}

export function CheckboxField({ name, label, hint }: BaseProps) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => <input {...control} {...register(name)} type="checkbox" className="size-4 self-start" />}
    </FieldFrame>
  );
}
