// A whole-number input kept in a screen's own state: a text input (a number
// input empties itself on Eastern Arabic or Persian digits) that shows what
// was typed until it is left, and hands on the number it reads.
import { useEffect, useState } from 'react';
import { numberOfTyping } from './fields';

export function PlainNumberInput({
  id,
  value,
  onNumber,
  className,
  resetOn,
}: {
  id: string;
  value: number;
  // Called on each change with the typed number, NaN when the field holds none.
  onNumber: (typed: number) => void;
  className?: string;
  // When this changes, the typing is dropped and `value` shown again.
  resetOn?: unknown;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  useEffect(() => setTyped(null), [resetOn]);
  return (
    <input
      id={id}
      type="text"
      dir="ltr"
      inputMode="numeric"
      autoComplete="off"
      className={className}
      value={typed ?? String(value)}
      onChange={(event) => {
        setTyped(event.target.value);
        onNumber(numberOfTyping(event.target.value));
      }}
      onBlur={() => setTyped(null)}
    />
  );
}
