// The buttons of the screens: one look per role, an optional large size, and
// a busy state that shows a spinner in front of the label.
//
// A button that holds the focus and becomes disabled (busy, or its form no
// longer ready) stays focusable: it is marked aria-disabled and ignores
// presses, so that the focus does not fall to the page body while an action
// runs. Once the focus leaves it, it is disabled as usual.
import { useState, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Spinner } from './Spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost' | 'link';

// Each look of a disabled button is given twice: for the disabled attribute
// and for a button that kept the focus (aria-disabled).
const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-[#1f5f8b] text-white hover:bg-[#184c70] disabled:bg-slate-400 aria-disabled:bg-slate-400',
  secondary:
    'border border-slate-300 bg-white text-slate-800 hover:bg-slate-50 disabled:border-slate-200 disabled:bg-slate-100 disabled:text-slate-500 aria-disabled:border-slate-200 aria-disabled:bg-slate-100 aria-disabled:text-slate-500',
  danger: 'bg-red-700 text-white hover:bg-red-800 disabled:bg-red-300 aria-disabled:bg-red-300',
  ghost: 'text-slate-700 hover:bg-slate-100 disabled:text-slate-500 aria-disabled:text-slate-500',
  link: 'px-0 py-0 text-sky-800 underline underline-offset-2 hover:decoration-2 disabled:text-slate-500 aria-disabled:text-slate-500',
};

export function Button({
  variant = 'primary',
  large = false,
  busy = false,
  icon,
  className = '',
  type = 'button',
  children,
  disabled = false,
  onClick,
  onFocus,
  onBlur,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: ButtonVariant;
  large?: boolean;
  busy?: boolean;
  icon?: ReactNode;
}) {
  const [focused, setFocused] = useState(false);
  const off = disabled || busy;
  const kept = off && focused;
  const dark = variant === 'primary' || variant === 'danger';
  const size = variant === 'link' ? 'text-sm' : large ? 'px-4 py-2.5 text-base' : 'px-3 py-1.5 text-sm';
  return (
    <button
      type={type}
      aria-busy={busy || undefined}
      aria-disabled={kept || undefined}
      disabled={disabled && !kept}
      data-fill={dark ? 'dark' : undefined}
      className={`inline-flex items-center justify-center gap-2 rounded-md font-medium disabled:cursor-not-allowed aria-disabled:cursor-not-allowed ${size} ${VARIANTS[variant]} ${className}`}
      onClick={(event) => {
        // A press on a busy or disabled button that kept the focus does
        // nothing, also not the submit of its form.
        if (off) {
          event.preventDefault();
          return;
        }
        onClick?.(event);
      }}
      onFocus={(event) => {
        setFocused(true);
        onFocus?.(event);
      }}
      onBlur={(event) => {
        setFocused(false);
        onBlur?.(event);
      }}
      {...rest}
    >
      {busy ? <Spinner /> : icon}
      {children}
    </button>
  );
}
