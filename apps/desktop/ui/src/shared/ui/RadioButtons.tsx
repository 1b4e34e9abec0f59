// A radio group drawn as buttons: one Tab stop (the checked button), the arrow
// keys move the choice (left and right swap places in right to left), and
// Home and End take the first and the last.
import { useRef, type KeyboardEvent, type ReactNode } from 'react';

export interface RadioOption<T extends string> {
  value: T;
  label: ReactNode;
  lang?: string;
}

// The index the key moves to from `index` among `count` options, or null for
// a key that does not move; `rtl` swaps the meaning of left and right.
export function nextRadioIndex(key: string, index: number, count: number, rtl: boolean): number | null {
  const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
  const backward = rtl ? 'ArrowRight' : 'ArrowLeft';
  if (key === forward || key === 'ArrowDown') return (index + 1) % count;
  if (key === backward || key === 'ArrowUp') return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

export function RadioButtons<T extends string>({
  value,
  options,
  onChange,
  className,
  optionClassName,
  ...labelling
}: {
  value: T;
  options: RadioOption<T>[];
  onChange: (value: T) => void;
  className?: string;
  optionClassName: (checked: boolean) => string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
}) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const checkedIndex = Math.max(
    0,
    options.findIndex((option) => option.value === value),
  );

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const rtl = getComputedStyle(event.currentTarget).direction === 'rtl';
    const next = nextRadioIndex(event.key, checkedIndex, options.length, rtl);
    if (next === null) return;
    event.preventDefault();
    onChange(options[next].value);
    buttons.current[next]?.focus();
  };

  return (
    <div role="radiogroup" {...labelling} className={className} onKeyDown={onKeyDown}>
      {options.map((option, index) => (
        <button
          key={option.value}
          ref={(element) => {
            buttons.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          tabIndex={index === checkedIndex ? 0 : -1}
          lang={option.lang}
          onClick={() => onChange(option.value)}
          className={optionClassName(option.value === value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
