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
  return control ?? headingOf(area);
}

// The heading of the screen holding `area`, made able to take the focus.
export function headingOf(area: HTMLElement | null): HTMLElement | null {
  const heading =
    area?.closest('main')?.querySelector<HTMLElement>('h1') ?? area?.querySelector<HTMLElement>('h1') ?? null;
  if (heading && !heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  return heading;
}

// Once the action's result has been drawn, puts the focus on what `pick`
// returns, but only when the focus fell to the page body (a control that
// left or was disabled while the action ran); a focus placed elsewhere stays.
export function refocusIfLost(pick: Pick): void {
  window.setTimeout(() => {
    if (focusIsLost()) pick()?.focus();
  }, 0);
}

// Whether the focus fell to the page body (or the main area that holds it).
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || (active instanceof HTMLElement && active.tagName === 'MAIN');
}

// As `useFocusAfter`, for a control disabled while its action runs: once
// `busy` has been drawn false, the control `pick` returns gets the focus back
// if the focus fell to the page body meanwhile.
export function useRefocusAfterBusy(busy: boolean, pick: Pick): void {
  const wasBusy = useRef(false);
  const latestPick = useRef(pick);
  latestPick.current = pick;
  useEffect(() => {
    if (busy) {
      wasBusy.current = true;
      return;
    }
    if (!wasBusy.current) return;
    wasBusy.current = false;
    if (focusIsLost()) latestPick.current()?.focus();
  }, [busy]);
}
