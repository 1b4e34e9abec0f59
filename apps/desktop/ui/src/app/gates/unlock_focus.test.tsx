// Unlocking brings back the screen that was locked, and the keyboard starts
// on its heading rather than on the page body.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { appRouter } from '../routes/router';
import { MainGate } from './MainGate';

describe('unlocking', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each(['/settings', '/calendar', '/queue'])('hands the focus to the heading of %s', async (route) => {
    const bridge = installFakeBridge();
    bridge.answer('auth_lock', { ok: null });
    bridge.answer('auth_unlock', { ok: testSession() });
    renderScreen(<MainGate />, { language: 'en', bootstrap: testBootstrap(), session: testSession() });
    await act(() => appRouter().navigate({ to: route, ignoreBlocker: true }));
    await waitFor(() => expect(document.querySelector('main h1')).not.toBeNull());
    fireEvent.click(within(screen.getByTestId('sidebar')).getByRole('button', { name: 'Lock' }));
    fireEvent.change(await screen.findByLabelText('PIN or password'), { target: { value: '1234' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    await waitFor(() => expect(screen.queryByLabelText('PIN or password')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('main h1')));
    expect(appRouter().state.location.pathname).toBe(route);
  });
});
