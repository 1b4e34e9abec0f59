// After an action takes away the control that had the focus (a restored row,
// a deleted chair, an emptied form), the focus goes to the next logical
// control rather than falling to the page body. The choice is made after the
// list or form has drawn its new state.
import { useCallback, useEffect, useRef } from 'react';

type Pick = () => HTMLElement | null | undefined;

// Returns `focusNext(pick)`: once `state` next changes and has been drawn, the
// element `pick` returns takes the focus. Call it as soon as the action has
// succeeded, before the state it changes is reloaded.
export function useFocusAfter(state: unknown): (pick: Pick) => void {
  const pending = useRef<Pick | null>(null);
  useEffect(() => {
    const pick = pending.current;
    if (!pick) return;
    pending.current = null;
    pick()?.focus();
  }, [state]);
  return useCallback((pick: Pick) => {
    pending.current = pick;
  }, []);
}

// The control matching `selector` at `index` in `area`, else the last one
// before it, else the screen's heading.
export function controlInPlace(area: HTMLElement | null, selector: string, index: number): HTMLElement | null {
  if (!area) return null;
  const controls = [...area.querySelectorAll<HTMLElement>(selector)];
  const control = controls[Math.min(index, controls.length - 1)];
  if (control) return control;
  const heading = area.closest('main')?.querySelector<HTMLElement>('h1') ?? area.querySelector<HTMLElement>('h1');
  if (heading && !heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  return heading ?? null;
}
