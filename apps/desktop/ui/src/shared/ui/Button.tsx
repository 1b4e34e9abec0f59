// The buttons of the screens: one look per role, an optional large size, and
// a busy state that shows a spinner in front of the label.
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { Spinner } from './Spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'ghost' | 'link';

const VARIANTS: Record<ButtonVariant, string> = {
  primary: 'bg-[#1f5f8b] text-white hover:bg-[#184c70] disabled:bg-slate-400',
  secondary: 'border border-slate-300 bg-white text-slate-800 hover:bg-slate-50 disabled:text-slate-500',
  danger: 'bg-red-700 text-white hover:bg-red-800 disabled:bg-red-300',
  ghost: 'text-slate-700 hover:bg-slate-100 disabled:text-slate-500',
  link: 'px-0 py-0 text-sky-800 underline underline-offset-2 hover:decoration-2 disabled:text-slate-500',
};

export function Button({
  variant = 'primary',
  large = false,
  busy = false,
  icon,
  className = '',
  type = 'button',
  children,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: ButtonVariant;
  large?: boolean;
  busy?: boolean;
  icon?: ReactNode;
}) {
  const dark = variant === 'primary' || variant === 'danger';
  const size = variant === 'link' ? 'text-sm' : large ? 'px-4 py-2.5 text-base' : 'px-3 py-1.5 text-sm';
  return (
    <button
      type={type}
      aria-busy={busy || undefined}
      data-fill={dark ? 'dark' : undefined}
      className={`inline-flex items-center justify-center gap-2 rounded-md font-medium disabled:cursor-not-allowed ${size} ${VARIANTS[variant]} ${className}`}
      {...rest}
    >
      {busy ? <Spinner /> : icon}
      {children}
    </button>
  );
}
