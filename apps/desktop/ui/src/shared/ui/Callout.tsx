// A boxed message in one of four tones. A danger notice is an alert and a
// success notice a status, so that screen readers say what an action did.
import type { ReactNode } from 'react';

export type CalloutTone = 'info' | 'warning' | 'danger' | 'success';

const TONES: Record<CalloutTone, string> = {
  info: 'border-sky-300 bg-sky-50 text-sky-950',
  warning: 'border-amber-300 bg-amber-50 text-amber-950',
  danger: 'border-red-300 bg-red-50 text-red-950',
  success: 'border-emerald-300 bg-emerald-50 text-emerald-950',
};

export function Callout({ tone, children }: { tone: CalloutTone; children: ReactNode }) {
  return (
    <div
      data-tone={tone}
      role={tone === 'danger' ? 'alert' : tone === 'success' ? 'status' : undefined}
      className={`rounded-lg border p-4 ${TONES[tone]}`}
    >
      {children}
    </div>
  );
}
