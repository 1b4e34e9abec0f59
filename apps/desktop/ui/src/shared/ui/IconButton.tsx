// A small button drawn as an icon alone, shown its action as a tooltip and
// named with the row it acts on.
import type { ReactNode } from 'react';
import { rowControlName } from './row_name';

export function IconButton({
  label,
  row = '',
  onClick,
  children,
}: {
  label: string;
  row?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={rowControlName(label, row)}
      title={label}
      onClick={onClick}
      className="rounded-md p-1.5 text-slate-600 hover:bg-slate-100"
    >
      {children}
    </button>
  );
}
