// Text a user typed (a name, a title, a note), isolated so that its own
// script sets its direction and it never pulls the figures or punctuation
// around it into its run.
import type { ReactNode } from 'react';

export function UserText({ children, className }: { children: ReactNode; className?: string }) {
  return <bdi className={className}>{children}</bdi>;
}
