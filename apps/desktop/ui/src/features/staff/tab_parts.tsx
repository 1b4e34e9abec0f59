// What the staff tabs share: the header row, the list frame with its spinner
// and empty text, the table cell classes and a dialog's failure line.
import type { ReactNode } from 'react';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';

export const TH = 'px-3 py-2 text-start font-medium text-slate-600';
export const TD = 'px-3 py-2 align-top';

export function TabHeader({ intro, children }: { intro: ReactNode; children?: ReactNode }) {
  return (
    <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
      <p className="min-w-0 flex-1 text-sm text-slate-600">{intro}</p>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

export function ListFrame({ loading, empty, emptyText, children }: { loading: boolean; empty: boolean; emptyText: ReactNode; children: ReactNode }) {
  if (loading)
    return (
      <div className="flex justify-center py-8">
        <Spinner className="size-6" />
      </div>
    );
  if (empty) return <p className="py-6 text-center text-slate-500">{emptyText}</p>;
  return <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white">{children}</div>;
}

export function FailureAlert({ text }: { text: string | null }) {
  return text ? (
    <div className="mt-4">
      <Callout tone="danger">{text}</Callout>
    </div>
  ) : null;
}
