// The router's history, in the address's fragment. The router tells a Back
// from a Forward, and undoes a blocked one, by an index it writes into each
// entry it makes. An entry the browser made (an address typed or opened, a
// write to location.hash) carries none and would count as the first, so
// "stay" in the leave question would land on another entry or reload the
// page. Each such entry is given the index after the one it follows the
// moment it appears, before the router reads it.
import { createHashHistory, type RouterHistory } from '@tanstack/react-router';

const INDEX = '__TSR_index';

function madeByRouter(state: unknown): boolean {
  const fields = state as { key?: unknown; __TSR_key?: unknown } | null;
  return typeof fields?.__TSR_key === 'string' || typeof fields?.key === 'string';
}

export function createAppHistory(win: Window = window): RouterHistory {
  let history: RouterHistory | null = null;
  // Added before the router's own listener, so it runs first.
  win.addEventListener('popstate', () => {
    if (!history || madeByRouter(win.history.state)) return;
    // A fragment navigation always adds its entry right after the current one.
    const index = Number(history.location.state[INDEX] ?? 0) + 1;
    const key = Math.random().toString(36).slice(2, 10);
    // The browser's own method: the router watches its wrapped copy as a navigation.
    History.prototype.replaceState.call(
      win.history,
      { ...(win.history.state ?? {}), [INDEX]: index, key, __TSR_key: key },
      '',
    );
  });
  history = createHashHistory({ window: win });
  return history;
}
