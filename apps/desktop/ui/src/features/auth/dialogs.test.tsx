import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { LeaveClinicDialog } from './LeaveClinicDialog';
import { OwnerResetDialog } from './OwnerResetDialog';

const CHOICES = [
  { username: 'owner', displayNameAr: 'مالك العيادة', displayNameEn: null },
  { username: 'reception', displayNameAr: null, displayNameEn: null },
];

function LeaveOpener() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <LeaveClinicDialog open={open} choices={CHOICES} onClose={() => setOpen(false)} />
    </>
  );
}

describe('leave-the-clinic dialog', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  const confirmButton = () => screen.getByRole('button', { name: 'Sign out of the clinic' }) as HTMLButtonElement;
  async function type(label: string, value: string) {
    await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
  }
  const leaveCalls = () =>
    bridge.calls.filter((call) => call.command === 'auth_sign_out_clinic').map((call) => call.args);

  it("names the clinic in the interface language and asks for an owner's proof", () => {
    renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    expect(screen.getByRole('dialog', { name: 'Sign out of this clinic?' })).toBeTruthy();
    expect(screen.getByText(/^This computer will forget Al Noor Clinic and start from the first screen/)).toBeTruthy();
    expect((screen.getByLabelText('Owner') as HTMLSelectElement).value).toBe('owner');
    expect(confirmButton().disabled).toBe(true);
  });

  it("sends the owner's secret as typed, then restarts", async () => {
    bridge.answer('auth_sign_out_clinic', { ok: null });
    bridge.answer('app_restart', { ok: null });
    renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await type("Owner's PIN or password", '\u0662\u0664\u0666\u0668');
    await act(async () => fireEvent.click(confirmButton()));
    // The secret goes as typed: the program reads a PIN in any digits, and a
    // password must not change.
    expect(leaveCalls()).toEqual([{ username: 'owner', secret: '\u0662\u0664\u0666\u0668', recoveryCode: null }]);
    expect(bridge.calls.map((call) => call.command)).toEqual(['auth_sign_out_clinic', 'app_restart']);
  });

  it('sends the recovery code with its digits made Western', async () => {
    bridge.answer('auth_sign_out_clinic', { ok: null });
    bridge.answer('app_restart', { ok: null });
    renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Use the recovery code instead' })));
    await type('Recovery code', 'abcd-\u0661\u0662\u0663\u0664-\u06F5\u06F6\u06F7\u06F8');
    await act(async () => fireEvent.click(confirmButton()));
    expect(leaveCalls()[0]).toEqual({ username: null, secret: null, recoveryCode: 'abcd-1234-5678' });
  });

  it('a wrong PIN shows its text, empties the field and restarts nothing', async () => {
    bridge.answer('auth_sign_out_clinic', { error: { code: 'bad_credentials', message: 'no' } });
    renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'ar' });
    await type('رمز PIN أو كلمة مرور المالك', '1111');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'الخروج من العيادة' })));
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe(
      'اسم المستخدم أو رمز الدخول غير صحيح.',
    );
    expect((screen.getByLabelText('رمز PIN أو كلمة مرور المالك') as HTMLInputElement).value).toBe('');
    expect(bridge.count('app_restart')).toBe(0);
  });

  for (const [language, secretLabel, confirmName, said] of [
    ['en', "Owner's PIN or password", 'Sign out of the clinic', /^This computer was not removed from the clinic: /],
    ['ar', 'رمز PIN أو كلمة مرور المالك', 'الخروج من العيادة', /^لم تتم إزالة هذا الجهاز من العيادة: /],
  ] as const) {
    it(`words a request that could not be written (${language}) and restarts nothing`, async () => {
      bridge.answer('auth_sign_out_clinic', { error: { code: 'sign_out_failed', message: 'sign_out_failed' } });
      renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={() => undefined} />, { language });
      await type(secretLabel, '2468');
      await act(async () => fireEvent.click(screen.getByRole('button', { name: confirmName })));
      expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toMatch(said);
      expect(bridge.count('app_restart')).toBe(0);
    });
  }

  it('shows a failure, restarts nothing, and ignores Escape while busy', async () => {
    let fail: (value: Response) => void = () => undefined;
    const onClose = vi.fn();
    bridge.answer('auth_sign_out_clinic', { error: { code: 'internal', message: '0a1b2c' } });
    renderScreen(<LeaveClinicDialog open choices={CHOICES} onClose={onClose} />, { language: 'en' });
    await type("Owner's PIN or password", '2468');
    const fetchOriginal = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      const pending = new Promise<Response>((resolve) => (fail = resolve));
      return pending.then(() => fetchOriginal(url, init));
    });
    const confirm = confirmButton();
    await act(async () => fireEvent.click(confirm));
    expect(confirm.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => fail(new Response()));
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toMatch(/Reference: 0a1b2c$/);
    await type("Owner's PIN or password", '2468');
    expect(confirm.disabled).toBe(false);
    expect(bridge.count('app_restart')).toBe(0);
    await act(async () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('gives the focus back to its opener when closed with Escape', async () => {
    renderScreen(<LeaveOpener />, { language: 'en' });
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    await act(async () => fireEvent.click(opener));
    expect(document.activeElement).toBe(screen.getByLabelText("Owner's PIN or password"));
    await act(async () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }));
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });
});

describe('owner reset dialog', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  async function type(label: string, value: string) {
    await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
  }
  const submit = () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reset and sign in' })));
  const fieldError = (name: string) => document.querySelector(`[data-field-error="${name}"]`)?.textContent;

  it('offers every choice by its display name, the first one chosen', () => {
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    const select = screen.getByLabelText('Username') as HTMLSelectElement;
    expect([...select.options].map((option) => option.text)).toEqual(['مالك العيادة', 'reception']);
    expect(select.value).toBe('owner');
    expect(screen.getByLabelText('Recovery code').getAttribute('placeholder')).toBe('XXXX-XXXX-XXXX-XXXX-XXXX-XXXX');
  });

  it('checks the code and the new secret before sending', async () => {
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await type('Recovery code', 'ABCD-EFGH');
    await type('New PIN or password', '12');
    await submit();
    expect(fieldError('recoveryCode')).toBe('The recovery code has 24 letters and numbers (6 groups of 4).');
    expect(fieldError('secret')).toBe('PIN must be 4–12 digits.');
    expect(bridge.count('auth_reset_owner_secret')).toBe(0);
  });

  it('sends the code as typed and signs the owner in', async () => {
    bridge.answer('auth_reset_owner_secret', { ok: testSession() });
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await type('Recovery code', 'abcd efgh jkmn pqrs tvwx yz01');
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Password' })));
    await type('New PIN or password', 'new secret');
    await type('Repeat it', 'new secret');
    await submit();
    expect(bridge.calls.find((call) => call.command === 'auth_reset_owner_secret')?.args).toEqual({
      username: 'owner',
      recoveryCode: 'abcd efgh jkmn pqrs tvwx yz01',
      kind: 'password',
      secret: 'new secret',
    });
    expect(screen.getByTestId('session-state').textContent).toBe('active:owner');
  });

  const refusals: [code: string, text: string][] = [
    ['not_an_owner', 'Only the clinic owner can reset their PIN/password with the recovery code.'],
    ['recovery_mismatch', 'That does not match your recovery code. Check the sheet and try again.'],
    ['not_found', 'This item no longer exists (it may have been deleted).'],
  ];
  for (const [code, text] of refusals) {
    it(`shows ${code} in the banner`, async () => {
      bridge.answer('auth_reset_owner_secret', { error: { code, message: 'validation failed: ' + code } });
      renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
      await type('Recovery code', 'A'.repeat(24));
      await type('New PIN or password', '1234');
      await type('Repeat it', '1234');
      await submit();
      expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe(text);
      expect(screen.getByTestId('session-state').textContent).toBe('none');
    });
  }

  const toAccount = () =>
    act(async () => fireEvent.click(screen.getByRole('button', { name: "Use the owner's account instead" })));
  const resetButton = () => screen.getByRole('button', { name: 'Reset and sign in' }) as HTMLButtonElement;

  it('checks the name and the new secret, not the recovery code, before the account path sends', async () => {
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await toAccount();
    expect(
      screen.getByText(
        "Sign in with the e-mail and password of the clinic's Quillora account to set a new PIN or password for an owner.",
      ),
    ).toBeTruthy();
    await type('Account e-mail', 'owner@clinic.test');
    await type('Account password', 'cloud pass');
    const cases: [secret: string, repeat: string, field: string, text: string][] = [
      ['123', '123', 'secret', 'PIN must be 4–12 digits.'],
      ['1234', '1235', 'secretConfirm', 'The two entries do not match'],
    ];
    for (const [secret, repeat, field, text] of cases) {
      await type('New PIN or password', secret);
      await type('Repeat it', repeat);
      await submit();
      expect(fieldError(field)).toBe(text);
    }
    expect(fieldError('recoveryCode')).toBeUndefined();
    // The kind switch empties both entries.
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Password' })));
    expect((screen.getByLabelText('New PIN or password') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Repeat it') as HTMLInputElement).value).toBe('');
    expect(bridge.count('auth_reset_owner_secret_account')).toBe(0);
  });

  it('resets through the account, busy until the answer, and signs the owner in', async () => {
    const reply = held();
    bridge.answer('auth_reset_owner_secret_account', reply.answer);
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await toAccount();
    expect(resetButton().disabled).toBe(true);
    await type('Account e-mail', '  owner@clinic.test ');
    await type('Account password', ' cloud pass ');
    await type('New PIN or password', '٤٣٢١');
    await type('Repeat it', '4321');
    expect(resetButton().disabled).toBe(false);
    await submit();
    expect(bridge.calls.find((call) => call.command === 'auth_reset_owner_secret_account')?.args).toEqual({
      username: 'owner',
      email: 'owner@clinic.test',
      password: ' cloud pass ',
      totp: null,
      kind: 'pin',
      secret: '4321',
    });
    expect(resetButton().disabled).toBe(true);
    expect((screen.getByLabelText('Account e-mail') as HTMLInputElement).disabled).toBe(true);
    await act(async () => reply.release({ ok: testSession() }));
    await waitFor(() => expect(screen.getByTestId('session-state').textContent).toBe('active:owner'));
  });

  it('shows the account refusal and asks for the code once the account wants it', async () => {
    const replies = [
      { error: { code: 'cloud_bad_login', message: 'cloud_bad_login' } },
      { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } },
    ];
    bridge.answer('auth_reset_owner_secret_account', () => replies.shift()!);
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'en' });
    await toAccount();
    await type('Account e-mail', 'owner@clinic.test');
    await type('Account password', 'wrong');
    await type('New PIN or password', '1234');
    await type('Repeat it', '1234');
    await submit();
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe('The email or password is wrong.');
    expect(screen.queryByLabelText('Authenticator code')).toBeNull();
    await submit();
    expect(screen.getByLabelText('Authenticator code')).toBeTruthy();
    // The code field takes the focus; the refusal stays with the buttons, in view.
    expect(document.activeElement).toBe(screen.getByLabelText('Authenticator code'));
    const refusal = within(screen.getByRole('dialog')).getByRole('alert');
    expect(refusal.closest('[data-dialog-footer]')).toBe(
      screen.getByRole('button', { name: 'Reset and sign in' }).closest('[data-dialog-footer]'),
    );
    expect(refusal.closest('[data-dialog-footer]')).not.toBeNull();
    expect(screen.getByTestId('session-state').textContent).toBe('none');
  });

  it('switches to the account path and back', async () => {
    renderScreen(<OwnerResetDialog open choices={CHOICES} onClose={() => undefined} />, { language: 'ar' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'استخدم حساب المالك بدلًا من ذلك' })));
    expect(screen.queryByLabelText('رمز الاسترداد')).toBeNull();
    expect((screen.getByRole('button', { name: 'إعادة التعيين والدخول' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'استخدم رمز الاسترداد بدلًا من ذلك' })));
    expect(screen.getByLabelText('رمز الاسترداد')).toBeTruthy();
  });
});
