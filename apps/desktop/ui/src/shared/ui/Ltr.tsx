// A left-to-right island for Latin snippets inside running text.
import type { ReactNode } from 'react';

export function Ltr({ children, className = '' }: { children: ReactNode; className?: string }) {
  return (
    <bdi dir="ltr" className={className}>
      {children}
    </bdi>
  );
}

// The same island inside a translated text, where no element can stand: an
// Arabic word before "1985-03-14" would otherwise turn its digits Arabic for
// the bidi rules and reverse the date's parts around the hyphens.
export const ltrIsolate = (text: string) => `\u2066${text}\u2069`;
