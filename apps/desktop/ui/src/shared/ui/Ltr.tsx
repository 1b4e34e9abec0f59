// A left-to-right island for Latin snippets inside running text.
import type { ReactNode } from 'react';

export function Ltr({ children, className = '' }: { children: ReactNode; className?: string }) {
  return (
    <bdi dir="ltr" className={className}>
      {children}
    </bdi>
  );
}
