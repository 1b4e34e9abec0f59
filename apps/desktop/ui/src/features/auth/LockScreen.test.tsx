import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { useSession } from '../../lib/session/SessionProvider';
import { LockScreen } from './LockScreen';

// As the main gate does: the lock screen only while the session is locked.
function Gate() {
  const { session } = useSession();
  return session?.locked ? <LockScreen /> : null;
}

const field = () => screen.getByLabelText('PIN or password') as HTMLInputElement;
const unlockButton = () => screen.getByRole('button', { name: 'Unlock' }) as HTMLButtonElement;

describe('lock screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('auth_logout', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('names the signed-in user and waits for a secret', () => {
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    expect(screen.getByText('Signed in as Clinic Owner. Enter your PIN or password to continue.')).toBeTruthy();
    expect(unlockButton().disabled).toBe(true);
    expect(document.activeElement).toBe(field());
  });

  // The lock the program put on as the window opened again after it closed
  // unexpectedly says so in one line; an unlock ends it, and a later lock of
  // the same page is the user's own and says nothing of it.
  it.each([
    ['en', 'The window closed unexpectedly and was opened again'],
    ['ar', 'أُغلقت النافذة على نحو غير متوقع وأُعيد فتحها'],
  ] as const)('says once in %s that the window was opened again', async (language, line) => {
    bridge.answer('auth_unlock', { ok: testSession() });
    bridge.answer('auth_lock', { ok: null });
    function Again() {
      const { session, lock } = useSession();
      return session?.locked ? (
        <LockScreen />
      ) : (
        <button type="button" onClick={lock}>
          lock again
        </button>
      );
    }
    renderScreen(<Again />, { language, session: testSession({}, true), reopened: true });
    expect(screen.getByText(line)).toBeTruthy();
    const secret = screen.getByLabelText(language === 'en' ? 'PIN or password' : 'رمز PIN أو كلمة المرور');
    await act(async () => fireEvent.change(secret, { target: { value: '2468' } }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: language === 'en' ? 'Unlock' : 'فتح' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'lock again' })));
    await waitFor(() =>
      expect(screen.getByRole('heading', { name: language === 'en' ? 'Locked' : 'مقفل' })).toBeTruthy(),
    );
    expect(screen.queryByText(line)).toBeNull();
  });

  it('says nothing of a reopened window on a lock of its own', () => {
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    expect(screen.queryByText('The window closed unexpectedly and was opened again')).toBeNull();
  });

  it('shows the user name when the user has no display name', () => {
    renderScreen(<Gate />, {
      language: 'ar',
      session: testSession({ displayNameAr: null, displayNameEn: null, username: 'sara' }, true),
    });
    expect(screen.getByText('مسجّل الدخول باسم sara. أدخل رمز PIN أو كلمة المرور للمتابعة.')).toBeTruthy();
  });

  it('shows a wrong secret, empties the field and lets the user try again', async () => {
    bridge.answer('auth_unlock', { error: { code: 'bad_credentials', message: 'no' } });
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    await act(async () => fireEvent.change(field(), { target: { value: '9999' } }));
    await act(async () => fireEvent.click(unlockButton()));
    // No user name is chosen here, so the text names only the secret.
    expect(screen.getByRole('alert').textContent).toBe('Wrong PIN/password.');
    expect(field().value).toBe('');
    expect(bridge.calls.find((call) => call.command === 'auth_unlock')?.args).toEqual({ secret: '9999' });
    expect(screen.getByTestId('session-state').textContent).toBe('locked');
  });

  it('sends a PIN typed in Eastern Arabic or Persian digits in Western digits, a password as typed', async () => {
    bridge.answer('auth_unlock', { error: { code: 'bad_credentials', message: 'no' } });
    const cases = [
      { kind: 'pin' as const, typed: '\u0661\u0662\u06F3\u06F4', sent: '1234' },
      {
        kind: 'password' as const,
        typed: '\u0661\u0662\u0663\u0664\u0665\u0666',
        sent: '\u0661\u0662\u0663\u0664\u0665\u0666',
      },
    ];
    for (const { kind, typed, sent } of cases) {
      const { unmount } = renderScreen(<Gate />, { language: 'en', session: testSession({ secretKind: kind }, true) });
      await act(async () => fireEvent.change(field(), { target: { value: typed } }));
      await act(async () => fireEvent.click(unlockButton()));
      expect(bridge.calls.filter((call) => call.command === 'auth_unlock').at(-1)?.args).toEqual({ secret: sent });
      unmount();
    }
  });

  it('after too many attempts keeps the button disabled and counts the seconds down', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    try {
      bridge.answer('auth_unlock', { error: { code: 'too_many_attempts', message: '' } });
      renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
      await act(async () => fireEvent.change(field(), { target: { value: '1234' } }));
      await act(async () => fireEvent.click(unlockButton()));
      expect(screen.getByRole('alert').textContent).toBe('Too many failed attempts. Wait 30 seconds and try again.');
      await act(async () => fireEvent.change(field(), { target: { value: '1234' } }));
      expect(unlockButton().disabled).toBe(true);
      await act(async () => vi.advanceTimersByTime(12_000));
      expect(screen.getByRole('alert').textContent).toBe('Too many failed attempts. Wait 18 seconds and try again.');
      await act(async () => vi.advanceTimersByTime(18_000));
      expect(screen.queryByRole('alert')).toBeNull();
      expect(unlockButton().disabled).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('unlocks with the right secret', async () => {
    bridge.answer('auth_unlock', { ok: testSession() });
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    await act(async () => fireEvent.change(field(), { target: { value: '1234' } }));
    await act(async () => fireEvent.click(unlockButton()));
    expect(screen.getByTestId('session-state').textContent).toBe('active:owner');
  });

  it('switches user by signing out to "#/"', async () => {
    window.location.hash = '#/patients';
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Switch user' })));
    expect(bridge.count('auth_logout')).toBe(1);
    expect(screen.getByTestId('session-state').textContent).toBe('none');
    // Set through the router, whose code may still be on its way.
    await waitFor(() => expect(window.location.hash).toBe('#/'));
  });
});
