// A card of the sync screen: a header with its title, an optional hint and
// optional actions beside the title, then its content.
import { useId, type ReactNode } from 'react';

export function SyncCard({
  title,
  hint,
  name,
  actions,
  children,
}: {
  title: string;
  hint?: string;
  name: string;
  actions?: ReactNode;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <section aria-labelledby={id} data-card={name} className="rounded-xl border border-slate-200 bg-white p-5">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 id={id} className="text-lg font-semibold text-slate-900">
            {title}
          </h2>
          {hint && <p className="text-sm text-slate-600">{hint}</p>}
        </div>
        {actions}
      </div>
      <div className="mt-4 flex flex-col gap-3">{children}</div>
    </section>
  );
}

// The latest progress of a running action, named for assistive technology.
export function SyncProgress({ label, progress }: { label: string; progress: readonly [number, number] | undefined }) {
  if (!progress || progress[1] <= 0) return null;
  return <progress aria-label={label} className="w-full" value={progress[0]} max={progress[1]} />;
}
