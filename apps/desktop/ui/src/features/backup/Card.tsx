// A card of the backup screen: a header with its title and description.
import type { ReactNode } from 'react';

export function Card({
  title,
  hint,
  name,
  children,
}: {
  title: string;
  hint: string;
  name: string;
  children: ReactNode;
}) {
  const id = `backup-card-${name}`;
  return (
    <section aria-labelledby={id} data-card={name} className="rounded-xl border border-slate-200 bg-white p-5">
      <h2 id={id} className="text-lg font-semibold text-slate-900">
        {title}
      </h2>
      <p className="mb-4 text-sm text-slate-600">{hint}</p>
      {children}
    </section>
  );
}
