import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { DoctorsAccessPanel, type DoctorAccount, type DoctorsStatus } from './DoctorsAccessPanel';

const PAGE = 'https://doctors.quillora.app';
const OWNER = { email: ' owner@clinic.test ', password: 'pass word ' };

describe('doctors access panel', () => {
  let bridge: FakeBridge;
  let status: DoctorsStatus;
  let accounts: DoctorAccount[];
  beforeEach(() => {
    bridge = installFakeBridge();
    status = { enabled: false, pageUrl: PAGE, cloudReady: true, lastPublishedAt: null };
    accounts = [];
    bridge.answer('bootstrap', { ok: testBootstrap({ digits: 'latn' }) });
    bridge.answer('doctors_status', () => ({ ok: status }));
    bridge.answer('doctor_accounts_list', () => ({ ok: { doctors: accounts } }));
    bridge.answer('doctors_set_access', (args) => {
      status = {
        ...status,
        enabled: args.on as boolean,
        lastPublishedAt: args.on ? 1_700_000_000_000 : status.lastPublishedAt,
      };
      return { ok: status };
    });
    bridge.answer('doctor_add', (args) => {
      accounts = [
        ...accounts,
        {
          user_id: `u${accounts.length + 1}`,
          email: args.doctorEmail as string,
          display_name: args.doctorName as string | null,
          created_ms: 1_700_000_000_000,
        },
      ];
      status = { ...status, enabled: true };
      return { ok: { user_id: 'u1' } };
    });
    bridge.answer('doctor_set_password', { ok: { ok: true } });
    bridge.answer('doctor_remove', (args) => {
      accounts = accounts.filter((a) => a.user_id !== args.userId);
      return { ok: { removed: true } };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = () =>
    renderScreen(<DoctorsAccessPanel />, {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession({ isOwner: true }),
    });
  const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
  const dialog = () => screen.getByRole('dialog');
  async function type(label: string, value: string) {
    await act(async () => fireEvent.change(within(dialog()).getByLabelText(label), { target: { value } }));
  }
  async function signIn(code?: string) {
    await type('Account e-mail', OWNER.email);
    await type('Account password', OWNER.password);
    if (code !== undefined) await type('Authenticator code', code);
  }
  async function confirm(name: string) {
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name })));
  }
  const calls = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

  it('without the cloud relay warns and holds back the switch, add and show; the address shows only while on', async () => {
    status = { ...status, cloudReady: false };
    show();
    // It points to support, not to a sync setting that cannot connect anything.
    await screen.findByText(
      /needs the clinic to be connected to the cloud service.*If this copy of Quillora is not connected to the cloud service, contact support\.$/,
    );
    expect(button('Turn on doctors on phone').disabled).toBe(true);
    expect(button('Add a doctor').disabled).toBe(true);
    expect(button('Show doctors').disabled).toBe(true);
    expect(screen.getByText('Off')).toBeTruthy();
    expect(screen.queryByText(PAGE)).toBeNull();
    expect(screen.queryByText(/Last updated on the phones/)).toBeNull();
  });

  it('turns the page on through the account dialog, asking for the code once the account wants one', async () => {
    let asked = false;
    bridge.answer('doctors_set_access', (args) => {
      if (args.totp === null && !asked) {
        asked = true;
        return { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } };
      }
      status = { ...status, enabled: true, lastPublishedAt: 1_700_000_000_000 };
      return { ok: status };
    });
    show();
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Turn on doctors on phone' })));
    expect(within(dialog()).getByText(/^Doctors will be able to sign in/)).toBeTruthy();
    await signIn();
    await confirm('Turn on doctors on phone');
    await within(dialog()).findByText('Enter the 6-digit code from your authenticator app.');
    await type('Authenticator code', ' 123456 ');
    await confirm('Turn on doctors on phone');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('doctors_set_access')).toEqual([
      { email: 'owner@clinic.test', password: 'pass word ', totp: null, on: true },
      { email: 'owner@clinic.test', password: 'pass word ', totp: '123456', on: true },
    ]);
    await screen.findByText('On');
    expect(screen.getByText(PAGE)).toBeTruthy();
    expect(screen.getByText(/^Last updated on the phones: /)).toBeTruthy();
    expect(button('Turn off doctors on phone')).toBeTruthy();
  });

  it('copy turns into copied and stays so', async () => {
    status = { ...status, enabled: true };
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    show();
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Copy' })));
    expect(writeText).toHaveBeenCalledWith(PAGE);
    expect(button('Copied')).toBeTruthy();
    expect(screen.queryByText(/Last updated on the phones/)).toBeNull(); // on, but nothing published yet
  });

  it('adds a doctor only with an at sign and ten characters, sends a blank name as null and lists at once', async () => {
    show();
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Add a doctor' })));
    await signIn();
    const create = () => within(dialog()).getByRole('button', { name: 'Create account' }) as HTMLButtonElement;
    const cases: [string, string, boolean][] = [
      ['amal.clinic.test', '0123456789', false],
      ['amal@clinic.test', '012345678', false],
      ['amal@clinic.test', '٠١٢٣٤٥٦٧٨٩', true],
      ['  amal@clinic.test ', '0123456789', true],
    ];
    for (const [email, password, ready] of cases) {
      await type("Doctor's email", email);
      await type('First password', password);
      expect(create().disabled, `${email} ${password}`).toBe(!ready);
    }
    await type('Name (optional)', '   ');
    await confirm('Create account');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('doctor_add')).toEqual([
      {
        email: 'owner@clinic.test',
        password: 'pass word ',
        totp: null,
        doctorEmail: 'amal@clinic.test',
        doctorPassword: '0123456789',
        doctorName: null,
      },
    ]);
    expect(calls('doctor_accounts_list')).toHaveLength(1);
    expect(screen.getByText('amal@clinic.test')).toBeTruthy();
    await waitFor(() => expect(bridge.count('doctors_status')).toBeGreaterThan(1));
  });

  it('a new password reloads nothing; a removal lists again', async () => {
    accounts = [
      { user_id: 'u1', email: 'amal@clinic.test', display_name: 'Dr Amal', created_ms: 1_700_000_000_000 },
      { user_id: 'u2', email: 'omar@clinic.test', display_name: null, created_ms: 1_700_000_000_000 },
    ];
    show();
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'Show doctors' })));
    // Its own introduction, not the one about the clinic key.
    expect(
      within(dialog()).getByText(/^Sign in with the clinic owner's Quillora account to list the doctors/),
    ).toBeTruthy();
    expect(within(dialog()).queryByText(/receives the clinic key/)).toBeNull();
    await signIn();
    await confirm('Sign in and continue');
    await screen.findByText('omar@clinic.test');
    expect(screen.getByText(/^Dr Amal · /)).toBeTruthy();

    await act(async () => fireEvent.click(button('New password amal@clinic.test')));
    expect(within(dialog()).getByText('amal@clinic.test')).toBeTruthy();
    await signIn();
    await type('New password', '123456789');
    expect((within(dialog()).getByRole('button', { name: 'New password' }) as HTMLButtonElement).disabled).toBe(true);
    await type('New password', '1234567890');
    await confirm('New password');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('doctor_set_password')).toEqual([
      { email: 'owner@clinic.test', password: 'pass word ', totp: null, userId: 'u1', doctorPassword: '1234567890' },
    ]);
    expect(calls('doctor_accounts_list')).toHaveLength(1);

    button('Remove omar@clinic.test').focus();
    await act(async () => fireEvent.click(button('Remove omar@clinic.test')));
    expect(within(dialog()).getByText(/^omar@clinic.test will not be able to sign in any more/)).toBeTruthy();
    await signIn();
    await confirm('Remove');
    await waitFor(() => expect(screen.queryByText('omar@clinic.test')).toBeNull());
    expect(calls('doctor_remove')).toEqual([
      { email: 'owner@clinic.test', password: 'pass word ', totp: null, userId: 'u2' },
    ]);
    expect(calls('doctor_accounts_list')).toHaveLength(2);
    // The removed row's button went with it: the row in its place has the focus.
    await waitFor(() => expect(document.activeElement).toBe(button('Remove amal@clinic.test')));

    // The last doctor removed: "Add a doctor" in the card, not the page's top.
    accounts = [];
    await act(async () => fireEvent.click(button('Remove amal@clinic.test')));
    await signIn();
    await confirm('Remove');
    await screen.findByText('No doctor accounts yet.');
    await waitFor(() => expect(document.activeElement).toBe(button('Add a doctor')));
  });

  it('escape forgets the credentials and gives the focus back to the opener', async () => {
    show();
    const opener = await screen.findByRole('button', { name: 'Show doctors' });
    opener.focus();
    await act(async () => fireEvent.click(opener));
    await signIn();
    await act(async () => fireEvent.keyDown(dialog(), { key: 'Escape' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.activeElement).toBe(opener);
    await act(async () => fireEvent.click(opener));
    expect((within(dialog()).getByLabelText('Account e-mail') as HTMLInputElement).value).toBe('');
  });

  it('shows no text when the status cannot be read', async () => {
    bridge.answer('doctors_status', { error: { code: 'unavailable', message: 'database unavailable: x' } });
    show();
    await waitFor(() => expect(bridge.count('doctors_status')).toBe(1));
    expect(screen.getByRole('heading', { name: 'Doctors on phone' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add a doctor' })).toBeNull();
  });
});
