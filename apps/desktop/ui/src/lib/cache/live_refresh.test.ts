import { InfiniteQueryObserver, QueryObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitNative, nativeListenerCount } from '../../test/setup';
import { createQueryClient } from './query_client';
import { LIVE_REFRESH_WAIT_MS, startLiveRefresh } from './live_refresh';

// Keys in use by a screen, each counting its fetches.
function observe(client: ReturnType<typeof createQueryClient>, keys: unknown[][], staleTime?: number) {
  const fetches = new Map<string, number>();
  const stops = keys.map((queryKey) => {
    const name = JSON.stringify(queryKey);
    fetches.set(name, 0);
    const observer = new QueryObserver(client, {
      queryKey,
      staleTime,
      queryFn: async () => {
        fetches.set(name, (fetches.get(name) ?? 0) + 1);
        return name;
      },
    });
    return observer.subscribe(() => undefined);
  });
  return { fetches: () => Object.fromEntries(fetches), stop: () => stops.forEach((stop) => stop()) };
}

describe('live refresh', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('turns three data-changed events 100 ms apart into one refresh, 150 ms after the last', async () => {
    const client = createQueryClient();
    const stop = startLiveRefresh(client);
    await vi.advanceTimersByTimeAsync(0);
    const used = observe(client, [
      ['patients-search', ''],
      ['calendar', '2024-01-01', '2024-01-07'],
    ]);
    await vi.advanceTimersByTimeAsync(0);
    expect(used.fetches()).toEqual({ '["patients-search",""]': 1, '["calendar","2024-01-01","2024-01-07"]': 1 });

    for (let event = 0; event < 3; event += 1) {
      emitNative('data-changed', ['patients']);
      await vi.advanceTimersByTimeAsync(100);
    }
    // 100 ms after the third event: nothing yet.
    expect(used.fetches()['["patients-search",""]']).toBe(1);
    await vi.advanceTimersByTimeAsync(LIVE_REFRESH_WAIT_MS - 100);
    expect(used.fetches()).toEqual({ '["patients-search",""]': 2, '["calendar","2024-01-01","2024-01-07"]': 2 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(used.fetches()['["patients-search",""]']).toBe(2);
    used.stop();
    stop();
  });

  it('never refreshes the bootstrap answer, an appointment check or a reminder text', async () => {
    const client = createQueryClient();
    const stop = startLiveRefresh(client);
    await vi.advanceTimersByTimeAsync(0);
    const used = observe(
      client,
      [['bootstrap'], ['booking-check', null, { doctorId: 'd' }], ['reminder', 'a-1', 'ar'], ['queue']],
      Infinity,
    );
    await vi.advanceTimersByTimeAsync(0);
    emitNative('data-changed', ['appointments']);
    await vi.advanceTimersByTimeAsync(LIVE_REFRESH_WAIT_MS);
    expect(used.fetches()).toEqual({
      '["bootstrap"]': 1,
      '["booking-check",null,{"doctorId":"d"}]': 1,
      '["reminder","a-1","ar"]': 1,
      '["queue"]': 2,
    });
    used.stop();
    stop();
  });

  it('marks an unused query stale without fetching it, and stops with its subscription', async () => {
    const client = createQueryClient();
    const stop = startLiveRefresh(client);
    await vi.advanceTimersByTimeAsync(0);
    const used = observe(client, [['users']], Infinity);
    await vi.advanceTimersByTimeAsync(0);
    used.stop();
    emitNative('data-changed', ['users']);
    await vi.advanceTimersByTimeAsync(LIVE_REFRESH_WAIT_MS);
    expect(used.fetches()['["users"]']).toBe(1);
    expect(client.getQueryState(['users'])?.isInvalidated).toBe(true);

    const queue = observe(client, [['queue']], Infinity);
    await vi.advanceTimersByTimeAsync(0);
    const listening = nativeListenerCount('data-changed');
    emitNative('data-changed', []);
    stop();
    expect(nativeListenerCount('data-changed')).toBe(listening - 1);
    await vi.advanceTimersByTimeAsync(LIVE_REFRESH_WAIT_MS * 2);
    expect(queue.fetches()['["queue"]']).toBe(1);
    queue.stop();
  });

  it('keeps a next page asked for while a change comes in, and asks for every page again once it is in', async () => {
    const client = createQueryClient();
    const stop = startLiveRefresh(client);
    await vi.advanceTimersByTimeAsync(0);
    let held: (() => void) | undefined;
    let fetches = 0;
    const observer = new InfiniteQueryObserver(client, {
      queryKey: ['audit', ''],
      initialPageParam: 0,
      getNextPageParam: (_page: number[], pages: number[][]) => (pages.length < 3 ? pages.length : undefined),
      queryFn: async ({ pageParam }: { pageParam: number }) => {
        fetches += 1;
        if (pageParam === 1 && held === undefined) await new Promise<void>((release) => (held = release));
        return [pageParam];
      },
    });
    const unsubscribe = observer.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(observer.getCurrentResult().data?.pages).toEqual([[0]]);

    const next = observer.fetchNextPage();
    await vi.advanceTimersByTimeAsync(0);
    emitNative('data-changed', ['audit_log']);
    await vi.advanceTimersByTimeAsync(LIVE_REFRESH_WAIT_MS);
    // The refresh waits for the page asked for.
    expect(fetches).toBe(2);
    held?.();
    await next;
    await vi.advanceTimersByTimeAsync(0);
    expect(observer.getCurrentResult().data?.pages).toEqual([[0], [1]]);
    expect(fetches).toBe(4);
    unsubscribe();
    stop();
  });
});
