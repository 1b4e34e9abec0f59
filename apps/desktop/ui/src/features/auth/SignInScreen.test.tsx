import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { SignInScreen } from './SignInScreen';

const CHOICES = [
  { username: 'owner', displayNameAr: 'مالك العيادة', displayNameEn: 'Clinic Owner' },
  { username: 'reception', displayNameAr: null, displayNameEn: null },
];

const secretField = () => screen.getByLabelText('PIN or password') as HTMLInputElement;
const userField = () => screen.getByLabelText('Username') as HTMLInputElement | HTMLSelectElement;

async function signIn(secret: string) {
  await act(async () => fireEvent.change(secretField(), { target: { value: secret } }));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in' })));
}

describe('sign-in screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('auth_login_choices', { ok: CHOICES });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('offers the choices, the first one chosen, each by display name and user name', async () => {
    renderScreen(<SignInScreen />, { language: 'en' });
    await waitFor(() => expect(userField().value).toBe('owner'));
    const options = [...(userField() as HTMLSelectElement).options].map((option) => option.text);
    expect(options).toEqual(['Clinic Owner (owner)', 'reception']);
    expect(screen.getByText('Sign in to Al Noor Clinic')).toBeTruthy();
    expect(document.activeElement).toBe(secretField());
  });

  // After a sign-out the window no longer names the screen that was left.
  it('names the window after itself in the interface language', async () => {
    for (const [language, title] of [
      ['en', 'Sign in — Quillora'],
      ['ar', 'تسجيل الدخول — Quillora'],
    ] as const) {
      document.title = 'Patients — Quillora';
      const shown = renderScreen(<SignInScreen />, { language });
      await waitFor(() => expect(document.title).toBe(title));
      shown.unmount();
    }
  });

  it('keeps the chosen user when the list comes again after a data change', async () => {
    const { client } = renderScreen(<SignInScreen />, { language: 'en' });
    await waitFor(() => expect(userField().value).toBe('owner'));
    await act(async () => fireEvent.change(userField(), { target: { value: 'reception' } }));
    bridge.answer('auth_login_choices', {
      ok: [{ username: 'aaa', displayNameAr: null, displayNameEn: null }, ...CHOICES],
    });
    await act(async () => client.invalidateQueries({ queryKey: ['login-choices'] }));
    await waitFor(() => expect((userField() as HTMLSelectElement).options).toHaveLength(3));
    expect(userField().value).toBe('reception');
  });

  // A quick PIN and Enter on a slow computer come before the list of people.
  it('signs in as the first choice when sent before the choices came', async () => {
    const list = held();
    bridge.answer('auth_login_choices', list.answer);
    bridge.answer('auth_login', { ok: testSession() });
    renderScreen(<SignInScreen />, { language: 'en' });
    await signIn('1234');
    expect(bridge.count('auth_login')).toBe(0);
    expect(screen.getByRole('button', { name: 'Signing in…' })).toBeTruthy();
    await act(async () => list.release({ ok: CHOICES }));
    await waitFor(() => expect(screen.getByTestId('session-state').textContent).toBe('active:owner'));
    expect(bridge.calls.find((call) => call.command === 'auth_login')?.args).toEqual({
      username: 'owner',
      secret: '1234',
    });
  });

  it('is a free text field when no choices come', async () => {
    bridge.answer('auth_login_choices', { error: { code: 'unavailable', message: 'closed' } });
    renderScreen(<SignInScreen />, { language: 'en' });
    await waitFor(() => expect(bridge.count('auth_login_choices')).toBe(1));
    expect(userField().tagName).toBe('INPUT');
    expect(userField().getAttribute('autocomplete')).toBe('off');
    expect(userField().dir).toBe('ltr');
  });

  it('sends nothing while a field is empty', async () => {
    bridge.answer('auth_login_choices', { ok: [] });
    renderScreen(<SignInScreen />, { language: 'en' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in' })));
    expect(bridge.count('auth_login')).toBe(0);
    expect(secretField().getAttribute('aria-invalid')).toBe('true');
  });

  const failures: [code: string, ar: string, en: string][] = [
    ['bad_credentials', 'اسم المستخدم أو رمز الدخول غير صحيح.', 'Wrong username or PIN/password.'],
    [
      'too_many_attempts',
      'محاولات خاطئة كثيرة. انتظر ٣٠ ثانية ثم حاول مرة أخرى.',
      'Too many failed attempts. Wait 30 seconds and try again.',
    ],
  ];
  for (const [code, , en] of failures) {
    it(`shows ${code}, empties the secret and keeps the chosen user`, async () => {
      bridge.answer('auth_login', { error: { code, message: code } });
      renderScreen(<SignInScreen />, { language: 'en' });
      await waitFor(() => expect(userField().value).toBe('owner'));
      await act(async () => fireEvent.change(userField(), { target: { value: 'reception' } }));
      await signIn(' 1234 ');
      expect(screen.getByRole('alert').textContent).toBe(en);
      expect(secretField().value).toBe('');
      expect(secretField().getAttribute('aria-invalid')).toBe('false');
      expect(userField().value).toBe('reception');
      expect(bridge.calls.find((call) => call.command === 'auth_login')?.args).toEqual({
        username: 'reception',
        secret: ' 1234 ',
      });
    });
  }

  it('keeps leaving the clinic behind "More options"', async () => {
    renderScreen(<SignInScreen />, { language: 'en' });
    const more = screen.getByRole('button', { name: 'More options' });
    expect(more.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('button', { name: 'Remove this computer from the clinic' })).toBeNull();
    await act(async () => fireEvent.click(more));
    expect(more.getAttribute('aria-expanded')).toBe('true');
    await act(async () =>
      fireEvent.click(screen.getByRole('button', { name: 'Remove this computer from the clinic' })),
    );
    // The dialog is fetched when first opened.
    expect(await screen.findByRole('dialog', { name: 'Sign out of this clinic?' })).toBeTruthy();
  });

  it('has the Arabic texts of the failures', async () => {
    bridge.answer('auth_login', { error: { code: 'bad_credentials', message: 'x' } });
    renderScreen(<SignInScreen />, { language: 'ar' });
    await waitFor(() => expect((screen.getByLabelText('اسم المستخدم') as HTMLSelectElement).value).toBe('owner'));
    await act(async () =>
      fireEvent.change(screen.getByLabelText('رمز PIN أو كلمة المرور'), { target: { value: '1' } }),
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'دخول' })));
    expect(screen.getByRole('alert').textContent).toBe(failures[0][1]);
    expect(screen.getByRole('option', { name: 'مالك العيادة (owner)' })).toBeTruthy();
  });

  it('signs in and switches to the user’s preferred language', async () => {
    bridge.answer('auth_login', { ok: testSession({ preferredLanguage: 'en' }) });
    renderScreen(<SignInScreen />, { language: 'ar' });
    await waitFor(() => expect((screen.getByLabelText('اسم المستخدم') as HTMLSelectElement).value).toBe('owner'));
    await act(async () =>
      fireEvent.change(screen.getByLabelText('رمز PIN أو كلمة المرور'), { target: { value: '1234' } }),
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'دخول' })));
    // The form's checks and the bridge's answer need not end within the
    // click's act on a loaded machine; the language follows once its texts load.
    await waitFor(() => expect(screen.getByTestId('session-state').textContent).toBe('active:owner'));
    await waitFor(() => expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['en', 'ltr']));
  });

  const FIRST_ANSWERS = ['conflicts_counts', 'update_status', 'diag_crash', 'backup_overview', 'onboarding_status'];
  it.each([
    { state: 'a set-up clinic', setupState: 'complete' as const, locked: false, asked: 1 },
    { state: 'a pending recovery sheet', setupState: 'recoveryPending' as const, locked: false, asked: 0 },
    { state: 'a locked session', setupState: 'complete' as const, locked: true, asked: 0 },
  ])('asks the first signed-in answers with the sign-in itself after $state', async ({ setupState, locked, asked }) => {
    bridge.answer('auth_login', { ok: { ...testSession(), locked } });
    for (const command of FIRST_ANSWERS)
      bridge.answer(command, { ok: command === 'onboarding_status' ? { status: {} } : {} });
    const { client } = renderScreen(<SignInScreen />, { language: 'en', bootstrap: testBootstrap({ setupState }) });
    await waitFor(() => expect(userField().value).toBe('owner'));
    await signIn('1234');
    await waitFor(() =>
      expect(FIRST_ANSWERS.map((command) => bridge.count(command))).toEqual(FIRST_ANSWERS.map(() => asked)),
    );
    // Taken from the cache by the screens that draw next, not asked again.
    if (asked) expect(client.getQueryState(['conflicts-counts'])?.status).toBe('success');
  });
});
