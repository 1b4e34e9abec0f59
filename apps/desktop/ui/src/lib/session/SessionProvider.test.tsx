import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import type { SessionInfo } from './bootstrap';
import { createQueryClient } from '../cache/query_client';
import { commands } from '../client/command_client';
import { initTranslations } from '../i18n/translations';
import { appRouter } from '../../app/routes/router';
import { routeToStart } from '../../app/routes/start_route';
import { SessionProvider, useSession } from './SessionProvider';

function sessionOf(autoLockMinutes: number | null = 15, locked = false): SessionInfo {
  return {
    user: {
      id: 'u-1',
      username: 'reception',
      displayNameAr: null,
      displayNameEn: null,
      secretKind: 'pin',
      isOwner: false,
      preferredLanguage: null,
    },
    locked,
    autoLockMinutes,
  };
}

function Probe() {
  const { session, logout, signedIn } = useSession();
  return (
    <div>
      <span data-testid="state">{session ? (session.locked ? 'locked' : 'active') : 'none'}</span>
      <button onClick={() => void logout()}>logout</button>
      <button onClick={() => signedIn(sessionOf(15))}>signin</button>
    </div>
  );
}

function mount(initial: SessionInfo | null, client = createQueryClient()) {
  render(
    <QueryClientProvider client={client}>
      <SessionProvider initial={initial} routeToStart={routeToStart}>
        <Probe />
      </SessionProvider>
    </QueryClientProvider>,
  );
  return client;
}

const state = () => screen.getByTestId('state').textContent;

describe('SessionProvider', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    initTranslations('ar');
    vi.useFakeTimers();
    bridge = installFakeBridge();
    for (const command of ['session_touch', 'auth_lock', 'auth_logout']) bridge.answer(command, { ok: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('locks at the first idle check more than the auto-lock time after the last input', async () => {
    mount(sessionOf(1));
    await act(() => vi.advanceTimersByTimeAsync(40_000));
    fireEvent.keyDown(window);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(state()).toBe('active');
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(state()).toBe('locked');
    expect(bridge.count('auth_lock')).toBe(1);
  });

  it('uses 15 minutes when the session gives no auto-lock time', async () => {
    mount(sessionOf(null));
    await act(() => vi.advanceTimersByTimeAsync(15 * 60_000));
    expect(state()).toBe('active');
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(state()).toBe('locked');
  });

  it('touches at once on the first input, then at most every 30 s', async () => {
    mount(sessionOf());
    fireEvent.pointerMove(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.count('session_touch')).toBe(1);
    for (let second = 0; second < 60; second += 1) {
      fireEvent.pointerMove(window);
      await act(() => vi.advanceTimersByTimeAsync(1_000));
    }
    // Touches at 0 s, then at the first input more than 30 s later (31 s).
    expect(bridge.count('session_touch')).toBe(2);
  });

  it('follows the session-failure signal without calling auth_lock', async () => {
    mount(sessionOf());
    bridge.answer('users_list', { error: { code: 'locked', message: 'idle' } });
    await act(() => commands.usersList().catch(() => undefined));
    expect(state()).toBe('locked');
    expect(bridge.count('auth_lock')).toBe(0);
    bridge.answer('users_list', { error: { code: 'not_authenticated', message: 'gone' } });
    await act(() => commands.usersList().catch(() => undefined));
    expect(state()).toBe('none');
  });

  it('signs out to "/" and keeps only the bootstrap answer in the cache', async () => {
    // The router made before and not on the screen now, as behind the lock screen.
    const router = appRouter();
    await router.navigate({ to: '/calendar' });
    const client = mount(sessionOf());
    client.setQueryData(['bootstrap'], { orgId: 'o' });
    client.setQueryData(['calendar', '2024-01-01', '2024-01-07'], []);
    client.setQueryData(['users'], []);
    bridge.answer('auth_logout', { error: { code: 'internal', message: 'x' } });
    await act(async () => {
      fireEvent.click(screen.getByText('logout'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(state()).toBe('none');
    await vi.waitFor(() => expect(router.state.location.pathname).toBe('/'));
    expect(window.location.hash).toBe('#/');
    expect(client.getQueryCache().getAll().map((query) => query.queryKey)).toEqual([['bootstrap']]);
  });

  it('stops watching input while locked', async () => {
    mount(sessionOf(), createQueryClient());
    fireEvent.pointerDown(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    bridge.answer('users_list', { error: { code: 'locked', message: 'idle' } });
    await act(() => commands.usersList().catch(() => undefined));
    await act(() => vi.advanceTimersByTimeAsync(31_000));
    fireEvent.pointerDown(window);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.count('session_touch')).toBe(1);
  });
});
