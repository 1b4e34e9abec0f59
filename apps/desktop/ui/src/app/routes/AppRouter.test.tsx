import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { testOrgProfile, testOrgSettings } from '../../test/fixtures';
import { AppRouter } from './AppRouter';
import { SHORT_WINDOW } from './FootMenu';
import { appRouter } from './router';

// The sidebar's count is read as a phrase with its noun, never run into the
// label ("To review3"), and shown in the clinic's digits.
describe('the review entry of the sidebar', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['en', 'latn', 1, 'To review (one waiting)', '1'],
    ['en', 'latn', 3, 'To review (3 waiting)', '3'],
    ['ar', 'arab', 2, 'للمراجعة (عنصران ينتظران)', '٢'],
    ['ar', 'arab', 5, 'للمراجعة (٥ عناصر تنتظر)', '٥'],
  ] as const)('in %s with %s digits names %i waiting', async (language, digits, count, name, badge) => {
    const bridge = installFakeBridge();
    bridge.answer('conflicts_counts', { ok: { schedule: count - 1, numbers: 1 } });
    renderScreen(<AppRouter />, { language, bootstrap: testBootstrap({ digits }), session: testSession() });
    await act(() => appRouter().navigate({ to: '/', ignoreBlocker: true }));
    // The whole sidebar is too large to search by role on every retry: the entry's own item is searched.
    const entry = await waitFor(() => {
      const found = document.querySelector('[data-testid="sidebar"] a[href="/#/conflicts"] .sr-only');
      if (!found) throw new Error('no count yet');
      return found.closest('li') as HTMLElement;
    });
    const link = within(entry).getByRole('link', { name });
    expect(link.querySelector('[aria-hidden="true"][dir="ltr"]')?.textContent).toBe(badge);
  });
});

// A link focused or under the pointer asks for what its screen waits on
// before it is followed: the settings' clinic settings and, for the owner,
// the service's overview of the key, which the screen then does not ask for
// again.
describe('the settings link', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  for (const isOwner of [true, false]) {
    it(`asks ahead for what the settings wait on, for ${isOwner ? 'the owner' : 'a receptionist'}`, async () => {
      const settings = held();
      bridge.answer('settings_get', settings.answer);
      const overview = held();
      bridge.answer('escrow_overview', overview.answer);
      renderScreen(<AppRouter />, { bootstrap: testBootstrap(), session: testSession({ isOwner }) });
      // The router outlives each test's screen: it starts at home again.
      await act(() => appRouter().navigate({ to: '/', ignoreBlocker: true }));
      const link = await within(await screen.findByTestId('sidebar')).findByRole('link', { name: 'الإعدادات' });
      await act(async () => fireEvent.focus(link));
      await waitFor(() => expect(bridge.count('settings_get')).toBe(1));
      expect(bridge.count('escrow_overview')).toBe(isOwner ? 1 : 0);
      expect(appRouter().state.location.pathname).toBe('/');

      await act(async () => fireEvent.click(link));
      await act(async () => {
        settings.release({ ok: { settings: testOrgSettings, profile: testOrgProfile } });
        overview.release({
          ok: {
            cloudConfigured: false,
            registered: false,
            offline: false,
            serverHasKey: false,
            releases: 0,
            setAt: null,
            recoverySkipped: false,
            unknownDevice: false,
            revoked: false,
          },
        });
      });
      await screen.findByRole('heading', { level: 1, name: 'الإعدادات' });
      if (isOwner) await screen.findByText('نسخة Quillora هذه غير متصلة بالخدمة السحابية.');
      expect(bridge.count('settings_get')).toBe(1);
      expect(bridge.count('escrow_overview')).toBe(isOwner ? 1 : 0);
    });
  }
});

// On a short window the foot's actions sit in a menu whose entry leaves with
// it: a new PIN saved from there gives the focus back to the menu's button.
describe('the account menu', () => {
  beforeEach(() =>
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === SHORT_WINDOW,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    })),
  );
  afterEach(() => vi.unstubAllGlobals());

  it('keeps the focus on the account menu once the language is changed from it', async () => {
    const bridge = installFakeBridge();
    bridge.answer('set_ui_language', { ok: null });
    renderScreen(<AppRouter />, { language: 'en', bootstrap: testBootstrap(), session: testSession() });
    await act(() => appRouter().navigate({ to: '/', ignoreBlocker: true }));
    const sidebar = await screen.findByTestId('sidebar');
    fireEvent.click(await within(sidebar).findByRole('button', { name: /Account and language/ }));
    const entry = await screen.findByRole('menuitem', { name: 'العربية' });
    entry.focus();
    await act(async () => fireEvent.click(entry));
    await waitFor(() => expect(bridge.count('set_ui_language')).toBe(1));
    const menu = await within(sidebar).findByRole('button', { name: /الحساب واللغة/ });
    await waitFor(() => expect(document.activeElement).toBe(menu));
  });

  it('takes the focus back once a new PIN is saved', async () => {
    const bridge = installFakeBridge();
    bridge.answer('users_set_secret', { ok: null });
    renderScreen(<AppRouter />, { language: 'en', bootstrap: testBootstrap(), session: testSession() });
    await act(() => appRouter().navigate({ to: '/', ignoreBlocker: true }));
    const menu = await within(await screen.findByTestId('sidebar')).findByRole('button', {
      name: /Account and language/,
    });
    fireEvent.click(menu);
    const entry = await screen.findByRole('menuitem', { name: 'Change my PIN / password' });
    entry.focus();
    fireEvent.click(entry);
    const dialog = await screen.findByRole('dialog', { name: 'Change my PIN / password' });
    for (const label of ['Current PIN or password', 'New PIN or password', 'Repeat it'])
      fireEvent.change(within(dialog).getByLabelText(label), { target: { value: '2468' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(menu));
  });
});
