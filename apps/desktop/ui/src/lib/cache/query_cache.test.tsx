// The cache's defaults as the screens rely on them: a failed command is not
// called again on its own, a key prefix reaches every variant under it, and
// polls skip their fetch while the page is hidden.
import { QueryClientProvider, QueryObserver } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { commands } from '../client/command_client';
import { createQueryClient } from './query_client';
import { POLL_MS, useConflictsCounts } from './status_queries';

function setVisibility(state: 'visible' | 'hidden') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('query cache', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    setVisibility('visible');
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('calls a failing command once and again only when the key is invalidated', async () => {
    const client = createQueryClient();
    bridge.answer('users_list', { error: { code: 'unavailable', message: 'closed' } });
    const observer = new QueryObserver(client, { queryKey: ['users'], queryFn: () => commands.usersList() });
    const stop = observer.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.count('users_list')).toBe(1);
    expect(observer.getCurrentResult().error).toMatchObject({ name: 'AppError', code: 'unavailable' });

    await client.invalidateQueries({ queryKey: ['users'] });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.count('users_list')).toBe(2);
    stop();
  });

  it('refreshes every key under an invalidated prefix', async () => {
    const client = createQueryClient();
    const fetched: string[] = [];
    const keys = [
      ['visit', 'v-1'],
      ['visit', 'appointment', 'a-1'],
      ['doctors', 'active'],
      ['doctors', 'all'],
      ['visits', 'p-1'],
    ];
    const stops = keys.map((queryKey) =>
      new QueryObserver(client, {
        queryKey,
        staleTime: Infinity,
        queryFn: async () => {
          fetched.push(queryKey.join('/'));
          return queryKey;
        },
      }).subscribe(() => undefined),
    );
    await vi.advanceTimersByTimeAsync(0);
    fetched.length = 0;

    await client.invalidateQueries({ queryKey: ['visit'] });
    await client.invalidateQueries({ queryKey: ['doctors'] });
    expect(fetched.sort()).toEqual(['doctors/active', 'doctors/all', 'visit/appointment/a-1', 'visit/v-1']);
    stops.forEach((stop) => stop());
  });

  it('polls nothing while the page is hidden and resumes at its next period', async () => {
    bridge.answer('conflicts_counts', { ok: { schedule: 0, numbers: 0 } });
    const client = createQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { unmount } = renderHook(() => useConflictsCounts(), { wrapper });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.count('conflicts_counts')).toBe(1);

    setVisibility('hidden');
    await act(() => vi.advanceTimersByTimeAsync(POLL_MS.conflictsCounts * 3));
    expect(bridge.count('conflicts_counts')).toBe(1);

    // Coming back fetches nothing at once; the next period does.
    setVisibility('visible');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.count('conflicts_counts')).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(POLL_MS.conflictsCounts));
    expect(bridge.count('conflicts_counts')).toBe(2);
    unmount();
  });
});
