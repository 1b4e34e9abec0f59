// A pane of the Data screen: its title, its description and its content.
import { useId, type ReactNode } from 'react';

export function PaneCard({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-5">
      <div>
        <h2 id={id} className="text-lg font-semibold text-slate-900">
          {title}
        </h2>
        <p className="text-sm text-slate-600">{hint}</p>
      </div>
      {children}
    </section>
  );
}

// The bar of a running command: only while busy and once a total above 0 is known.
export function PaneProgress({
  busy,
  label,
  progress,
}: {
  busy: boolean;
  label: string;
  progress: readonly [number, number] | undefined;
}) {
  if (!busy || !progress || progress[1] <= 0) return null;
  return <progress aria-label={label} className="w-48 max-w-full" value={progress[0]} max={progress[1]} />;
}
