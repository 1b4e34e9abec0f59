import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { InRouter } from '../../test/in_router';
import { renderScreen } from '../../test/render_screen';
import { CrashNotice } from './CrashNotice';

const NOTICE = 'Quillora closed unexpectedly last time. You can send a diagnostic report to help us fix it.';

function WithPage({ name }: { name: string }) {
  return (
    <>
      <CrashNotice />
      <main>
        <h1>{name}</h1>
      </main>
    </>
  );
}

const show = () =>
  renderScreen(
    <InRouter
      href="/"
      routes={[
        { path: '/', component: () => <WithPage name="home page" /> },
        { path: '/about', component: () => <WithPage name="about page" /> },
      ]}
    />,
    { language: 'en' },
  );

describe('crash notice', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('diag_crash', { ok: { atMs: 1_700_000_000_000, message: 'boom', version: '1.4.0' } });
    bridge.answer('diag_dismiss_crash', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('shows nothing when there is no crash record', async () => {
    bridge.answer('diag_crash', { ok: null });
    show();
    await screen.findByText('home page');
    await waitFor(() => expect(bridge.count('diag_crash')).toBe(1));
    expect(screen.queryByText(NOTICE)).toBeNull();
  });

  it('shows the notice without the record and keeps it on the about page', async () => {
    show();
    expect(await screen.findByText(NOTICE)).toBeTruthy();
    expect(screen.queryByText(/boom/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Diagnostics' }));
    expect(await screen.findByText('about page')).toBeTruthy();
    expect(screen.getByText(NOTICE)).toBeTruthy();
    expect(bridge.count('diag_crash')).toBe(1);
  });

  it('disappears once dismissed, and stays when the dismissal fails', async () => {
    bridge.answer('diag_dismiss_crash', { error: { code: 'internal', message: 'x' } });
    const view = show();
    fireEvent.click(await screen.findByRole('button', { name: 'Hide this notice' }));
    await waitFor(() => expect(bridge.count('diag_dismiss_crash')).toBe(1));
    expect(screen.getByText(NOTICE)).toBeTruthy();
    view.unmount();

    bridge.answer('diag_dismiss_crash', { ok: null });
    const again = show();
    const dismiss = await screen.findByRole('button', { name: 'Hide this notice' });
    dismiss.focus();
    fireEvent.click(dismiss);
    await waitFor(() => expect(screen.queryByText(NOTICE)).toBeNull());
    expect(again.client.getQueryData(['diag-crash'])).toBeNull();
    // The focus does not fall to the page body with the notice.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'home page' })));
  });
});
