// The sidebar's foot on a short window: the signed-in person's name and one
// button that opens the foot's actions as a menu. The arrow keys move within
// the menu, Escape closes it and gives the focus back to its button.
import type { LucideIcon } from 'lucide-react';
import { ChevronUp } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';

// Below this height the foot's rows would take the menu's room.
export const SHORT_WINDOW = '(max-height: 720px)';

export function useMediaQuery(query: string): boolean {
  const read = () => typeof window.matchMedia === 'function' && window.matchMedia(query).matches;
  const [matches, setMatches] = useState(read);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const list = window.matchMedia(query);
    const changed = () => setMatches(list.matches);
    changed();
    list.addEventListener('change', changed);
    return () => list.removeEventListener('change', changed);
  }, [query]);
  return matches;
}

export interface FootMenuItem {
  label: string;
  icon: LucideIcon;
  lang?: string;
  run: () => void;
}

export function FootMenu({ name, items }: { name: string; items: FootMenuItem[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const button = useRef<HTMLButtonElement>(null);
  const entries = useRef<(HTMLButtonElement | null)[]>([]);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    entries.current[0]?.focus();
    const outside = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = entries.current.findIndex((entry) => entry === document.activeElement);
    const count = items.length;
    let next: number | null = null;
    if (event.key === 'ArrowDown') next = (index + 1) % count;
    else if (event.key === 'ArrowUp') next = (index - 1 + count) % count;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = count - 1;
    else if (event.key === 'Escape' || event.key === 'Tab') {
      if (event.key === 'Escape') event.preventDefault();
      close();
      return;
    }
    if (next === null) return;
    event.preventDefault();
    entries.current[next]?.focus();
  };

  return (
    <div ref={root} className="relative">
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-start text-sm text-slate-900 hover:bg-slate-100"
      >
        <span className="min-w-0 flex-1 truncate font-medium">{name}</span>
        <span className="sr-only">{t('nav.accountMenu')}</span>
        <ChevronUp aria-hidden="true" className="size-4 shrink-0 text-slate-600" />
      </button>
      {open && (
        <div
          id={menuId}
          role="menu"
          aria-label={t('nav.accountMenu')}
          onKeyDown={onMenuKey}
          className="absolute inset-x-0 bottom-full z-40 mb-1 flex flex-col rounded-md border border-slate-200 bg-white p-1 shadow-lg"
        >
          {items.map((item, index) => {
            const Icon = item.icon;
            return (
              <button
                key={item.label}
                ref={(element) => {
                  entries.current[index] = element;
                }}
                type="button"
                role="menuitem"
                tabIndex={-1}
                lang={item.lang}
                onClick={() => {
                  // The entry goes with the menu: its button keeps the focus
                  // for what stays on this screen.
                  setOpen(false);
                  button.current?.focus();
                  item.run();
                }}
                className="flex items-center gap-2 rounded px-2 py-1.5 text-start text-sm text-slate-800 hover:bg-slate-100 focus:bg-slate-100"
              >
                <Icon aria-hidden="true" className="size-4 shrink-0" />
                {item.label}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
