// Live refresh: every data-changed event restarts a 150 ms wait; when it ends,
// every query is invalidated except the bootstrap answer and the two one-off
// checks of an open appointment dialog. The event's topics do not narrow it.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { listenEvent, type Unsubscribe } from '../client/events';

export const LIVE_REFRESH_WAIT_MS = 150;
const NOT_REFRESHED = new Set(['bootstrap', 'booking-check', 'reminder']);

// Whether the live refresh asks a query with this key again.
export function isLiveRefreshed(queryKey: readonly unknown[]): boolean {
  return !NOT_REFRESHED.has(String(queryKey[0]));
}

// Invalidates every query the live refresh covers. One still fetching (the
// next page the user asked for, or an earlier refresh) is not cancelled, as
// the page asked for would be lost with it: it is invalidated once that fetch
// has ended, since what it fetched may come from before the change.
export function invalidateAfterDataChange(client: QueryClient): Promise<void> {
  const cache = client.getQueryCache();
  const fetching = new Set(
    cache.findAll({ predicate: (query) => isLiveRefreshed(query.queryKey) && query.state.fetchStatus === 'fetching' }),
  );
  if (fetching.size > 0) {
    const unsubscribe = cache.subscribe((event) => {
      if (!fetching.has(event.query) || (event.type !== 'removed' && event.query.state.fetchStatus === 'fetching'))
        return;
      fetching.delete(event.query);
      if (fetching.size === 0) unsubscribe();
      if (event.type !== 'removed') void client.invalidateQueries({ queryKey: event.query.queryKey, exact: true });
    });
  }
  return client.invalidateQueries({ predicate: (query) => isLiveRefreshed(query.queryKey) && !fetching.has(query) });
}

// Starts following data-changed; returns the function that stops it (and
// drops a pending refresh).
export function startLiveRefresh(client: QueryClient): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let unsubscribe: Unsubscribe | undefined;
  let stopped = false;
  void listenEvent('data-changed', () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void invalidateAfterDataChange(client);
    }, LIVE_REFRESH_WAIT_MS);
  }).then((end) => {
    if (stopped) end();
    else unsubscribe = end;
  });
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    unsubscribe?.();
  };
}

export function useLiveRefresh(): void {
  const client = useQueryClient();
  useEffect(() => startLiveRefresh(client), [client]);
}
