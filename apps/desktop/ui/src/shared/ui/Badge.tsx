// A small rounded label in one of a few tones.
import type { ReactNode } from 'react';

export type BadgeTone = 'primary' | 'neutral' | 'warning' | 'danger';

const TONES: Record<BadgeTone, string> = {
  primary: 'bg-sky-100 text-sky-900',
  neutral: 'bg-slate-100 text-slate-700',
  warning: 'bg-amber-100 text-amber-900',
  danger: 'bg-red-100 text-red-900',
};

export function Badge({ tone = 'neutral', children }: { tone?: BadgeTone; children: ReactNode }) {
  return (
    <span className={`inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium ${TONES[tone]}`}>
      {children}
    </span>
  );
}
