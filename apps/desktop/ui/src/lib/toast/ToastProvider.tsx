// Toasts: every screen reports the outcome of an action through useToast.
// Errors stay 7 s, anything else 3.5 s; the column sits in the bottom corner
// at the end of the reading direction, above all other content, unless there
// it would cover a button of the form in use, when it moves to the top.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export type ToastTone = 'success' | 'error' | 'info' | 'warning';
export type Notify = (text: string, tone?: ToastTone) => void;

export const TOAST_ERROR_MS = 7_000;
export const TOAST_OTHER_MS = 3_500;

interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
}

const ToastContext = createContext<Notify | null>(null);

// The form in use: the topmost open dialog, else the form holding the focus.
function activeButtons(): Element[] {
  const dialogs = document.querySelectorAll('[role="dialog"], [role="alertdialog"]');
  const scope = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document.activeElement?.closest('form');
  return scope ? Array.from(scope.querySelectorAll('button, input[type="submit"]')) : [];
}

const CORNER_GAP = 16;

// Whether the column, put in its bottom corner, would lie over one of those buttons.
function coversActions(column: HTMLElement): boolean {
  const { width, height } = column.getBoundingClientRect();
  if (width === 0 || height === 0) return false;
  const rtl = document.documentElement.dir === 'rtl';
  const left = rtl ? CORNER_GAP : window.innerWidth - CORNER_GAP - width;
  const right = left + width;
  const bottom = window.innerHeight - CORNER_GAP;
  const top = bottom - height;
  return activeButtons().some((button) => {
    const box = button.getBoundingClientRect();
    return box.width > 0 && box.left < right && box.right > left && box.top < bottom && box.bottom > top;
  });
}

const TONE_CLASSES: Record<ToastTone, string> = {
  success: 'border-emerald-300 bg-emerald-50 text-emerald-900',
  error: 'border-red-300 bg-red-50 text-red-900',
  info: 'border-sky-300 bg-sky-50 text-sky-900',
  warning: 'border-amber-300 bg-amber-50 text-amber-900',
};

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const counter = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const column = useRef<HTMLDivElement>(null);
  const [atTop, setAtTop] = useState(false);

  useLayoutEffect(() => {
    if (toasts.length > 0 && column.current) setAtTop(coversActions(column.current));
  }, [toasts]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const notify = useCallback<Notify>((text, tone = 'success') => {
    counter.current += 1;
    const id = counter.current;
    setToasts((current) => [...current, { id, text, tone }]);
    const timer = setTimeout(
      () => {
        timers.current.delete(timer);
        setToasts((current) => current.filter((toast) => toast.id !== id));
      },
      tone === 'error' ? TOAST_ERROR_MS : TOAST_OTHER_MS,
    );
    timers.current.add(timer);
  }, []);

  return (
    <ToastContext.Provider value={notify}>
      {children}
      <div
        ref={column}
        aria-live="polite"
        data-place={atTop ? 'top' : 'bottom'}
        className={`pointer-events-none fixed ${atTop ? 'top-4' : 'bottom-4'} end-4 z-[1000] flex w-[min(24rem,calc(100vw-2rem))] flex-col gap-2 print:hidden`}
        data-no-print=""
      >
        {toasts.map((toast) => (
          <div
            key={toast.id}
            role={toast.tone === 'error' ? 'alert' : 'status'}
            className={`pointer-events-auto rounded-lg border px-4 py-3 text-sm shadow-md ${TONE_CLASSES[toast.tone]}`}
          >
            {toast.text}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

// Returns the notify function; the tone is "success" when omitted.
export function useToast(): Notify {
  const notify = useContext(ToastContext);
  if (!notify) throw new Error('useToast outside ToastProvider');
  return notify;
}
