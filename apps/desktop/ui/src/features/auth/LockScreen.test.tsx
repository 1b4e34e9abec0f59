import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { useSession } from '../../app/session/SessionProvider';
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

  it('shows the user name when the user has no display name', () => {
    renderScreen(<Gate />, { language: 'ar', session: testSession({ displayNameAr: null, displayNameEn: null, username: 'sara' }, true) });
    expect(screen.getByText('مسجّل الدخول باسم sara. أدخل رمز PIN أو كلمة المرور للمتابعة.')).toBeTruthy();
  });

  it('shows a wrong secret, empties the field and lets the user try again', async () => {
    bridge.answer('auth_unlock', { error: { code: 'bad_credentials', message: 'no' } });
    renderScreen(<Gate />, { language: 'en', session: testSession({}, true) });
    await act(async () => fireEvent.change(field(), { target: { value: '9999' } }));
    await act(async () => fireEvent.click(unlockButton()));
    expect(screen.getByRole('alert').textContent).toBe('Wrong username or PIN/password.');
    expect(field().value).toBe('');
    expect(bridge.calls.find((call) => call.command === 'auth_unlock')?.args).toEqual({ secret: '9999' });
    expect(screen.getByTestId('session-state').textContent).toBe('locked');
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
    expect(window.location.hash).toBe('#/');
    expect(screen.getByTestId('session-state').textContent).toBe('none');
  });
});
