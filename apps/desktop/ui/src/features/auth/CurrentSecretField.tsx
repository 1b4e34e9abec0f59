// The field for a secret one already has (unlocking, proving the owner): a
// masked entry written left to right, focused when shown.
import { useId, type Ref } from 'react';
import { INPUT_CLASS } from '../../shared/forms/FieldBox';

export function CurrentSecretField({
  label,
  value,
  onChange,
  inputRef,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  inputRef?: Ref<HTMLInputElement>;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-700">
        {label}
      </label>
      <input
        id={id}
        ref={inputRef}
        type="password"
        dir="ltr"
        autoComplete="off"
        autoFocus
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className={INPUT_CLASS}
      />
    </div>
  );
}
