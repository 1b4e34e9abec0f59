// The frame of a field kept in a screen's own state (no form library): a
// label bound to the control and an optional hint under it. The control gets
// its id and the hint's id.
import { useId, type ReactNode } from 'react';

export function PlainField({
  label,
  hint,
  hintTone,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  // 'danger' when the line under the control is its error rather than a hint.
  hintTone?: 'danger';
  children: (id: string, hintId: string | undefined) => ReactNode;
}) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : undefined;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-700">
        {label}
      </label>
      {children(id, hintId)}
      {hint && (
        <p id={hintId} className={hintTone === 'danger' ? 'text-xs text-red-700' : 'text-xs text-slate-500'}>
          {hint}
        </p>
      )}
    </div>
  );
}
