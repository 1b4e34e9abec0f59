// After a route change the focus goes to the new screen's heading, so a
// keyboard or screen-reader user starts on the page they opened rather than
// on the page body. A screen that takes the focus itself (a search field's
// autofocus) keeps it, and a user who moves the focus meanwhile keeps theirs.
// A dialog the new screen opens at once (the alerts acknowledgement, its
// answer already cached) keeps the focus it took, even before this runs.
// The first screen after sign-in is an arrival, not a change: the focus stays
// at the page's start, where the first Tab reaches the skip link. After an
// unlock the screen that was locked comes back and takes it on its heading.
// The home screen that ends setup follows the recovery sheet the owner was
// working on, as a next screen would: it takes the focus on its heading.
import { createContext, useContext, useEffect, useRef, type RefObject } from 'react';

const WAIT_MS = 10_000;

export type ArrivalFocus = 'start' | 'heading';
export const ArrivalFocusContext = createContext<ArrivalFocus>('start');

export function useRouteFocus(content: RefObject<HTMLElement | null>, path: string | null): void {
  const arrived = useRef<string | null>(null);
  const arrival = useContext(ArrivalFocusContext);
  useEffect(() => {
    const area = content.current;
    if (!area || path === null) return;
    if (arrived.current === null) {
      arrived.current = path;
      if (arrival === 'start') return;
    }
    const before = document.activeElement;
    const settle = (): boolean => {
      const active = document.activeElement;
      if (active?.closest('[role="dialog"], [role="alertdialog"]')) return true;
      if (active && active !== area && area.contains(active)) return true;
      if (active && active !== before && active !== document.body && active !== area) return true;
      // The heading appears once the screen's script and data have arrived.
      const heading = area.querySelector('h1');
      if (!heading) return false;
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
      heading.focus();
      return true;
    };
    if (settle()) return;
    const observer = new MutationObserver(() => {
      if (settle()) stop();
    });
    const timer = window.setTimeout(() => stop(), WAIT_MS);
    function stop() {
      observer.disconnect();
      window.clearTimeout(timer);
    }
    observer.observe(area, { childList: true, subtree: true });
    return stop;
    // The arrival is read once, when the first screen appears.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [content, path]);
}
