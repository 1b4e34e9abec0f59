// The frame of one field, whatever keeps its value: a label bound to the
// control, the control, and under it the error text (danger colour) or,
// without an error, the hint.
import { useId, type ReactNode } from 'react';

export interface ControlProps {
  id: string;
  'aria-invalid': boolean;
  'aria-describedby': string | undefined;
}

export function FieldBox({
  name,
  label,
  hint,
  error,
  children,
}: {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
  error: string | undefined;
  children: (control: ControlProps) => ReactNode;
}) {
  const id = useId();
  const lineId = `${id}-line`;
  const line = error ?? hint;
  return (
    <div className="flex flex-col gap-1">
      <label id={`${id}-label`} htmlFor={id} className="text-sm font-medium text-slate-700">
        {label}
      </label>
      {children({ id, 'aria-invalid': error !== undefined, 'aria-describedby': line ? lineId : undefined })}
      {line && (
        <p
          id={lineId}
          className={`text-xs ${error ? 'text-red-700' : 'text-slate-500'}`}
          data-field-error={error ? name : undefined}
        >
          {line}
        </p>
      )}
    </div>
  );
}

export const INPUT_CLASS =
  'w-full rounded-md border border-slate-300 bg-white px-3 py-1.5 text-sm aria-[invalid=true]:border-red-500';
