import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { InRouter } from '../../test/in_router';
import { Link } from '@tanstack/react-router';
import type { EscrowOverview } from './escrow_overview';
import { SecurityCard } from './SecurityCard';
import { useSyncStatus } from '../../lib/cache/status_queries';

const OWNER = { email: ' owner@clinic.test ', password: 'pass word ' };
const CODE = 'K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV';
const ON: EscrowOverview = {
  cloudConfigured: true,
  registered: true,
  offline: false,
  serverHasKey: true,
  releases: 3,
  setAt: 1_700_000_000_000,
  recoverySkipped: false,
  unknownDevice: false,
  revoked: false,
};

// The sync card's state as another card of the screen shows it.
function SyncStateLine() {
  const status = useSyncStatus<{ lastError: string | null }>();
  return <p data-sync-state="">{status.data ? (status.data.lastError ?? 'fine') : ''}</p>;
}

describe('security and recovery card', () => {
  let bridge: FakeBridge;
  let overview: EscrowOverview;
  beforeEach(() => {
    bridge = installFakeBridge();
    overview = { ...ON };
    bridge.answer('bootstrap', { ok: testBootstrap({ digits: 'latn' }) });
    bridge.answer('escrow_overview', () => ({ ok: overview }));
  });
  afterEach(() => vi.unstubAllGlobals());

  // The card on a settings screen, beside a link to another screen.
  const show = (language: 'en' | 'ar' = 'en') =>
    renderScreen(
      <InRouter
        href="/settings"
        routes={[
          {
            path: '/settings',
            component: () => (
              <>
                <SyncStateLine />
                <SecurityCard />
                <Link to="/elsewhere">elsewhere</Link>
              </>
            ),
          },
          { path: '/elsewhere', component: () => <p>another screen</p> },
        ]}
      />,
      { language, bootstrap: testBootstrap({ digits: 'latn' }), session: testSession({ isOwner: true }) },
    );
  const dialog = () => screen.getByRole('dialog');
  const button = (name: string) => screen.queryByRole('button', { name }) as HTMLButtonElement | null;
  async function click(name: string, within_: HTMLElement = document.body) {
    await act(async () => fireEvent.click(within(within_).getByRole('button', { name })));
  }
  async function type(label: string, value: string, where: HTMLElement = dialog()) {
    await act(async () => fireEvent.change(within(where).getByLabelText(label), { target: { value } }));
  }
  async function signIn(confirm: string, code?: string) {
    await type('Account e-mail', OWNER.email);
    await type('Account password', OWNER.password);
    if (code !== undefined) await type('Authenticator code', code);
    await click(confirm, dialog());
  }
  // The card once its overview is drawn.
  async function loaded() {
    await screen.findByRole('button', { name: 'Check' });
    return screen.getByRole('region', { name: 'Security and recovery' });
  }
  const calls = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

  it('shows the one line of the overview that applies, and the actions a registered computer has', async () => {
    // `newCode`: the new-code button; otherwise, on a registered computer, the line that account recovery comes first.
    const cases: [
      string,
      Partial<EscrowOverview>,
      string,
      { enable: boolean; registered: boolean; newCode?: boolean },
    ][] = [
      [
        'no cloud',
        { cloudConfigured: false, registered: false, serverHasKey: false },
        'This copy of Quillora is not connected to the cloud service.',
        { enable: false, registered: false },
      ],
      [
        'offline',
        { offline: true, registered: false, serverHasKey: false },
        'Could not check right now (no internet connection).',
        { enable: false, registered: false },
      ],
      [
        'not registered',
        { registered: false, serverHasKey: false },
        'This computer is not registered with the cloud service yet.',
        { enable: false, registered: false },
      ],
      [
        'unknown to the service',
        { registered: false, serverHasKey: false, unknownDevice: true },
        "Turning on account recovery with the owner's account registers it.",
        { enable: true, registered: false },
      ],
      [
        'removed by the owner',
        { registered: false, serverHasKey: false, revoked: true },
        'This computer was removed by the clinic owner.',
        { enable: false, registered: false },
      ],
      [
        'kept',
        {},
        'The clinic key is kept with your account. If you lose the recovery code or every computer, sign in as the owner to get the data back.',
        { enable: false, registered: true, newCode: true },
      ],
      [
        'not kept',
        { serverHasKey: false },
        'The clinic key is not kept with your account yet.',
        { enable: true, registered: true, newCode: false },
      ],
    ];
    for (const [name, change, line, expected] of cases) {
      overview = { ...ON, ...change };
      const card = show();
      await screen.findByText(line);
      expect(!!button('Turn on account recovery'), name).toBe(expected.enable);
      expect(!!button('Make a new recovery code'), name).toBe(expected.newCode === true);
      expect(!!screen.queryByText('A new recovery code needs account recovery: turn it on first.'), name).toBe(
        expected.newCode === false,
      );
      expect(!!screen.queryByRole('heading', { name: 'Who received the clinic key' }), name).toBe(expected.registered);
      // Without the cloud service two-step sign-in is not offered at all.
      expect(!!button('Check'), name).toBe(name !== 'no cloud');
      expect(!!screen.queryByRole('heading', { name: 'Two-step sign-in (recommended)' }), name).toBe(
        name !== 'no cloud',
      );
      expect(screen.queryByText(/key releases so far/) !== null, name).toBe(name === 'kept');
      expect(screen.queryByText(/finished setup without confirming/), name).toBeNull();
      expect(screen.queryByText(/registers it\.$/) !== null, name).toBe(name === 'unknown to the service');
      card.unmount();
    }
    overview = { ...ON, recoverySkipped: true };
    show();
    await screen.findByText('3 key releases so far');
    expect(screen.getByText(/^You finished setup without confirming the recovery code/)).toBeTruthy();
  });

  it('shows only its title and introduction when the overview fails', async () => {
    bridge.answer('escrow_overview', { error: { code: 'unavailable', message: 'database unavailable: x' } });
    show();
    await waitFor(() => expect(bridge.count('escrow_overview')).toBe(1));
    await waitFor(() => expect(screen.queryByTestId('spinner')).toBeNull());
    expect(screen.getByRole('heading', { name: 'Security and recovery' })).toBeTruthy();
    expect(screen.getByText(/^Your clinic's data key is also kept safe/)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it('says so when this computer can no longer sign for the service after a key recovery', async () => {
    bridge.answer('escrow_overview', { error: { code: 'cloud_device_key_lost', message: 'cloud_device_key_lost' } });
    show();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(
      'This computer can no longer sign requests to the cloud service since its key was recovered. Remove it from the clinic and join again to use the cloud here.',
    );
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it('turns account recovery on through the account dialog, then asks the overview again', async () => {
    overview = { ...ON, serverHasKey: false, releases: 0 };
    bridge.answer('escrow_enable', () => {
      overview = { ...ON, releases: 0 };
      return { ok: null };
    });
    show();
    await click('Turn on account recovery', await loaded());
    expect(within(dialog()).getByRole('heading', { name: 'Turn on account recovery' })).toBeTruthy();
    await signIn('Sign in and continue');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('escrow_enable')).toEqual([{ email: 'owner@clinic.test', password: 'pass word ', totp: null }]);
    await screen.findByText('0 key releases so far');
    // Its button is gone: the focus is on the section's title, not the page body.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Account recovery' })));
  });

  // The clinic's first computer: its owner's deposit is what introduces it.
  it('turns account recovery on for a computer the service does not know yet', async () => {
    overview = { ...ON, registered: false, serverHasKey: false, releases: 0, unknownDevice: true };
    let syncError: string | null = 'cloud_device_not_introduced';
    bridge.answer('sync_status', () => ({ ok: { lastError: syncError } }));
    bridge.answer('escrow_enable', () => {
      overview = { ...ON, releases: 0 };
      syncError = null;
      return { ok: null };
    });
    show();
    await screen.findByText('This computer is not registered with the cloud service yet.');
    await waitFor(() =>
      expect(document.querySelector('[data-sync-state]')?.textContent).toBe('cloud_device_not_introduced'),
    );
    await click('Turn on account recovery', await loaded());
    const asked = bridge.count('sync_status');
    await signIn('Sign in and continue');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('escrow_enable')).toEqual([{ email: 'owner@clinic.test', password: 'pass word ', totp: null }]);
    await screen.findByText('0 key releases so far');
    // The sync state is asked again at once, not at its next poll.
    expect(bridge.count('sync_status')).toBeGreaterThan(asked);
    expect(screen.queryByText('This computer is not registered with the cloud service yet.')).toBeNull();
    expect(button('Turn on account recovery')).toBeNull();
    expect(button('Make a new recovery code')).toBeTruthy();
    // The sync state beside it is asked again, no longer waiting for the introduction.
    await waitFor(() => expect(document.querySelector('[data-sync-state]')?.textContent).toBe('fine'));
  });

  it('shows a new code at once in a dialog that prints only its block, saves its sheet and closes only once it is kept', async () => {
    bridge.answer('recovery_regenerate', (args) =>
      args.totp === null ? { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } } : { ok: CODE },
    );
    bridge.answer('recovery_code_save', { ok: '/home/owner/Quillora-Recovery-Clinic.html' });
    show();
    await click('Make a new recovery code', await loaded());
    expect(
      within(dialog()).getByText(/^The old code stops working on this computer and with the owner's account\./),
    ).toBeTruthy();
    await signIn('Sign in and continue');
    await within(dialog()).findByText('Enter the 6-digit code from your authenticator app.');
    expect(screen.queryByTestId('new-code')).toBeNull();
    await type('Authenticator code', ' 123456 ');
    await click('Sign in and continue', dialog());
    const shown = await screen.findByRole('dialog', { name: 'Your new recovery code' });
    expect(calls('recovery_regenerate').map((args) => args.totp)).toEqual([null, '123456']);
    const block = within(shown).getByTestId('new-code');
    expect(block.hasAttribute('data-print-area')).toBe(true);
    const groups = within(block).getByRole('list');
    expect(groups.getAttribute('dir')).toBe('ltr');
    expect(
      within(groups)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(CODE.split('-'));
    expect(within(block).getByText('Print or save it now. It is shown only once.')).toBeTruthy();
    const print = vi.fn();
    vi.stubGlobal('print', print);
    const printButton = within(shown).getByRole('button', { name: 'Print sheet' });
    expect(printButton.closest('[data-no-print]')).not.toBeNull();
    expect(block.contains(printButton)).toBe(false);
    await act(async () => fireEvent.click(printButton));
    expect(print).toHaveBeenCalledTimes(1);
    await click('Save as file', shown);
    await within(shown).findByText('Saved to /home/owner/Quillora-Recovery-Clinic.html');
    // The save dialog's title and proposed name are the interface's.
    expect(calls('recovery_code_save')).toEqual([
      { code: CODE, title: 'Save the recovery code', fileName: 'Quillora recovery code - Al Noor Clinic' },
    ]);

    // Neither Close nor Escape ends it before the box is ticked.
    const close = within(shown).getByRole('button', { name: 'Close' }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    expect(within(shown).getByText('Tick “I have saved this code” to close.')).toBeTruthy();
    await act(async () => fireEvent.keyDown(shown, { key: 'Escape' }));
    expect(screen.getByRole('dialog', { name: 'Your new recovery code' })).toBe(shown);
    const before = bridge.count('escrow_overview');
    await act(async () => fireEvent.click(within(shown).getByLabelText('I have saved this code')));
    expect(close.disabled).toBe(false);
    await act(async () => fireEvent.click(close));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByText('K7Q2')).toBeNull();
    await waitFor(() => expect(bridge.count('escrow_overview')).toBe(before + 1));
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Make a new recovery code' })),
    );
  });

  it('asks before leaving the screen while the new code is open, in both languages', async () => {
    bridge.answer('recovery_regenerate', { ok: CODE });
    const texts = {
      en: {
        make: 'Make a new recovery code',
        run: 'Sign in and continue',
        email: 'Account e-mail',
        password: 'Account password',
        title: 'Your new recovery code',
        ack: 'I have saved this code',
        cancel: 'Cancel',
        leave: 'Leave',
        close: 'Close',
        question:
          'The new recovery code is shown only once, and the old one no longer works on this computer. Leave without saving it?',
        save: 'Save as file',
        saveTitle: 'Save the recovery code',
        fileName: 'Quillora recovery code - Al Noor Clinic',
      },
      ar: {
        make: 'إنشاء رمز استرداد جديد',
        run: 'تسجيل الدخول والمتابعة',
        email: 'بريد الحساب',
        password: 'كلمة مرور الحساب',
        title: 'رمز الاسترداد الجديد',
        ack: 'طبعتُ ورقة الاسترداد أو حفظتها',
        cancel: 'إلغاء',
        leave: 'مغادرة',
        close: 'إغلاق',
        question:
          'رمز الاسترداد الجديد لا يظهر إلا مرة واحدة، والرمز القديم لم يعد يعمل على هذا الجهاز. هل تغادر دون حفظه؟',
        save: 'حفظ كملف',
        saveTitle: 'حفظ رمز الاسترداد',
        fileName: 'رمز استرداد Quillora - عيادة النور',
      },
    };
    bridge.answer('recovery_code_save', { ok: null });
    for (const language of ['en', 'ar'] as const) {
      const text = texts[language];
      const screenOf = show(language);
      await screen.findByRole('button', { name: text.make });
      await click(text.make);
      await type(text.email, OWNER.email);
      await type(text.password, OWNER.password);
      await click(text.run, dialog());
      const shown = await screen.findByRole('dialog', { name: text.title });
      await act(async () => fireEvent.click(screen.getByText('elsewhere')));
      const asked = (await screen.findByText(text.question)).closest<HTMLElement>('[role="dialog"]')!;
      await click(text.cancel, asked);
      await waitFor(() => expect(screen.queryByText(text.question)).toBeNull());
      expect(screen.queryByText('another screen')).toBeNull();
      expect(
        within(shown)
          .getAllByRole('listitem')
          .map((item) => item.textContent),
      ).toEqual(CODE.split('-'));
      // The save dialog is titled and names the file in the interface language.
      await click(text.save, shown);
      await waitFor(() =>
        expect(calls('recovery_code_save').at(-1)).toEqual({
          code: CODE,
          title: text.saveTitle,
          fileName: text.fileName,
        }),
      );
      // Once kept and closed, leaving asks nothing.
      await act(async () => fireEvent.click(within(shown).getByLabelText(text.ack)));
      await click(text.close, shown);
      await act(async () => fireEvent.click(screen.getByText('elsewhere')));
      await screen.findByText('another screen');
      expect(screen.queryByText(text.question)).toBeNull();
      screenOf.unmount();
    }
  });

  it('says in both languages which copies the old code still opens', async () => {
    const hints = {
      en: "The old code stops working on this computer and with the owner's account. The clinic's other computers, and files and backups made earlier, still accept it.",
      ar: 'يتوقف الرمز القديم عن العمل على هذا الجهاز ومع حساب المالك. أما أجهزة العيادة الأخرى، والملفات والنسخ الاحتياطية التي أُنشئت من قبل، فما زالت تقبله.',
    };
    for (const language of ['en', 'ar'] as const) {
      const card = show(language);
      expect(await screen.findByText(hints[language])).toBeTruthy();
      card.unmount();
    }
  });

  it('says in the new-code dialog what a refused run means here, and gives the error the focus', async () => {
    let failure = 'cloud_escrow_missing';
    bridge.answer('recovery_regenerate', () => ({ error: { code: failure, message: failure } }));
    const texts = {
      en: {
        make: 'Make a new recovery code',
        run: 'Sign in and continue',
        email: 'Account e-mail',
        password: 'Account password',
        missing:
          'The clinic key is not kept with your account yet. Turn on account recovery first (the “Turn on account recovery” button above), then make the new code.',
        badLogin: 'The email or password is wrong.',
      },
      ar: {
        make: 'إنشاء رمز استرداد جديد',
        run: 'تسجيل الدخول والمتابعة',
        email: 'بريد الحساب',
        password: 'كلمة مرور الحساب',
        missing:
          'مفتاح العيادة غير محفوظ مع حسابك بعد. فعّل الاسترداد عبر الحساب أولًا (الزر «تفعيل الاسترداد عبر الحساب» أعلاه)، ثم أنشئ الرمز الجديد.',
        badLogin: 'البريد الإلكتروني أو كلمة المرور غير صحيحة.',
      },
    };
    for (const language of ['en', 'ar'] as const) {
      const text = texts[language];
      failure = 'cloud_escrow_missing';
      const card = show(language);
      await click(text.make, (await screen.findByRole('button', { name: text.make })).parentElement!);
      await type(text.email, OWNER.email);
      await type(text.password, OWNER.password);
      await click(text.run, dialog());
      const alert = await within(dialog()).findByRole('alert');
      expect(alert.textContent).toBe(text.missing);
      // Not the key-release text that sends the owner to the screen they are on.
      expect(alert.textContent).not.toMatch(/Settings, Security|الإعدادات، الأمان/);
      await waitFor(() => expect(document.activeElement?.contains(alert)).toBe(true));
      // Any other code keeps its general text, and the focus still goes to it.
      failure = 'cloud_bad_login';
      await click(text.run, dialog());
      await waitFor(() => expect(within(dialog()).getByRole('alert').textContent).toBe(text.badLogin));
      await waitFor(() => expect(document.activeElement?.contains(within(dialog()).getByRole('alert'))).toBe(true));
      card.unmount();
    }
  });

  it('lists the log as the service gives it, and shows nothing for an answer without events', async () => {
    let answer: unknown = {
      events: [
        {
          id: 3,
          at: 1_700_000_000_000,
          kind: 'release',
          purpose: 'join',
          device_id: '0123456789abcdef',
          ip: '10.0.0.7',
          who_email: 'owner@clinic.test',
          alert: 'not_needed',
        },
        {
          id: 2,
          at: '2023-11-14T22:13:20Z',
          kind: 'release_denied',
          purpose: 'restore',
          device_name: 'Front desk',
          alert: 'not_configured',
          reason: 'org_not_yours',
        },
        { id: 1, at: 1_700_000_000_000, kind: 'deposit', alert: 'sent', extra: [1, 2] },
        // This computer's own rows, named by the program.
        {
          id: 0,
          at: 1_700_000_000_000,
          kind: 'recovery_code_changed',
          device_id: 'fedcba9876543210',
          device_name: 'Room ٣',
          purpose: 'new_recovery_code',
        },
        {
          id: -1,
          at: 1_700_000_000_000,
          kind: 'deposit',
          device_id: 'fedcba9876543210',
          device_name: 'Room ٣',
          purpose: 'account_recovery',
        },
      ],
    };
    bridge.answer('escrow_log', () => ({ ok: answer }));
    show();
    const card = await loaded();
    await click('Show the log', card);
    expect(within(dialog()).getByRole('heading', { name: 'Who received the clinic key' })).toBeTruthy();
    await signIn('Show the log');
    const table = await screen.findByTestId('release-log');
    expect(
      within(table)
        .getAllByRole('columnheader')
        .map((cell) => cell.textContent),
    ).toEqual(['When', 'Account', 'Computer', 'For', 'Network address', 'Result']);
    const rows = within(table)
      .getAllByRole('row')
      .slice(1)
      .map((row) =>
        within(row)
          .getAllByRole('cell')
          .map((cell) => cell.textContent),
      );
    const when = rows[0][0];
    expect(when).toMatch(/2023/);
    expect(rows).toEqual([
      [when, 'owner@clinic.test', '01234567', 'Joining a computer', '10.0.0.7', 'Key released'],
      [when, '—', 'Front desk', 'Restoring a backup', '', 'RefusedNo e-mail set uporg_not_yours'],
      [when, '—', '—', '', '', 'Key storedOwner e-mailed'],
      [when, '—', 'Room ٣', 'Making a new recovery code', '', 'New recovery code'],
      [when, '—', 'Room ٣', 'Turning on account recovery', '', 'Key stored'],
    ]);
    // A computer's name keeps its own direction beside the table's.
    expect(within(table).getByText('Front desk').tagName).toBe('BDI');
    // The addresses read left to right and wrap only between their parts, never inside a word.
    const first = within(within(table).getAllByRole('row')[1]).getAllByRole('cell');
    const addresses: [HTMLElement, string[]][] = [
      [first[1], ['owner@', 'clinic', '.test']],
      [first[4], ['10', '.0', '.0', '.7']],
    ];
    for (const [cell, parts] of addresses) {
      const address = cell.querySelector<HTMLElement>('[dir="ltr"]')!;
      expect([...address.children].map((part) => part.textContent)).toEqual(parts);
      expect(address.querySelectorAll('wbr')).toHaveLength(parts.length - 1);
      expect(address.className).not.toContain('break-all');
    }

    answer = { events: [] };
    await click('Show the log', card);
    await signIn('Show the log');
    await screen.findByText('Nothing yet.');
    expect(screen.queryByTestId('release-log')).toBeNull();

    answer = { entries: [] };
    await click('Show the log', card);
    await signIn('Show the log');
    await waitFor(() => expect(screen.queryByText('Nothing yet.')).toBeNull());
    expect(screen.queryByTestId('release-log')).toBeNull();
  });

  it('walks two-step sign-in from unknown to on and off again', async () => {
    let on = false;
    bridge.answer('mfa_state', () => ({ ok: { enabled: on } }));
    bridge.answer('mfa_enroll_start', {
      ok: { factorId: 'f-1', secret: 'JBSWY3DPEHPK3PXP', uri: 'otpauth://totp/Quillora?secret=JBSWY3DPEHPK3PXP' },
    });
    bridge.answer('mfa_enroll_confirm', (args) => {
      if (args.code !== '123456') return { error: { code: 'cloud_bad_totp', message: 'cloud_bad_totp' } };
      on = true;
      return { ok: null };
    });
    bridge.answer('mfa_disable', (args) => {
      if (args.totp === '') return { error: { code: 'cloud_bad_totp', message: 'cloud_bad_totp' } };
      on = false;
      return { ok: null };
    });
    show();
    const card = await loaded();
    // Until checked, only "Check".
    expect(button('Turn on two-step sign-in')).toBeNull();
    expect(button('Turn off two-step sign-in')).toBeNull();
    await click('Check', card);
    expect(within(dialog()).getByRole('heading', { name: 'Two-step sign-in (recommended)' })).toBeTruthy();
    // Two-step sign-in hands no key to a computer: its dialog does not say it does.
    expect(
      within(dialog()).getByText(
        "Sign in with the e-mail and password of the clinic owner's Quillora account. Staff cannot do this.",
      ),
    ).toBeTruthy();
    await signIn('Check');
    await screen.findByText('Two-step sign-in is off.');
    expect(calls('mfa_state')).toEqual([{ email: 'owner@clinic.test', password: 'pass word ' }]);

    within(card).getByRole('button', { name: 'Turn on two-step sign-in' }).focus();
    await click('Turn on two-step sign-in', card);
    await signIn('Turn on two-step sign-in');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // The first code's field takes the place of the button that opened the dialog.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Enter the first 6-digit code')));
    expect(screen.getByTestId('mfa-secret').textContent).toBe('JBSWY3DPEHPK3PXP');
    expect(screen.getByText('otpauth://totp/Quillora?secret=JBSWY3DPEHPK3PXP')).toBeTruthy();
    expect(button('Check')).toBeNull();
    const field = screen.getByLabelText('Enter the first 6-digit code') as HTMLInputElement;
    expect([field.dir, field.inputMode, field.autocomplete, field.maxLength]).toEqual(['ltr', 'numeric', 'off', 8]);
    const confirm = () => screen.getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;
    await act(async () => fireEvent.change(field, { target: { value: ' 12345 ' } }));
    expect(confirm().disabled).toBe(true);
    await act(async () => fireEvent.change(field, { target: { value: '654321' } }));
    await act(async () => fireEvent.click(confirm()));
    expect(await screen.findByText('That code is not right. Use the code that is showing now.')).toBeTruthy();
    expect(screen.getByTestId('mfa-secret')).toBeTruthy();
    // The right code typed on an Arabic keyboard.
    await act(async () => fireEvent.change(field, { target: { value: ' ١٢٣٤٥٦ ' } }));
    expect(confirm().disabled).toBe(false);
    await act(async () => fireEvent.click(confirm()));
    await screen.findByText('Two-step sign-in is now on.');
    expect(screen.getByText('Two-step sign-in is now on.').closest('[role="status"]')).not.toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Two-step sign-in (recommended)' }));
    expect(screen.getByText('Two-step sign-in is on.')).toBeTruthy();
    expect(calls('mfa_enroll_confirm').at(-1)).toEqual({
      email: 'owner@clinic.test',
      password: 'pass word ',
      factorId: 'f-1',
      code: '123456',
    });
    expect(screen.queryByTestId('mfa-secret')).toBeNull();

    // Turning off asks for the code before anything is sent.
    await click('Turn off two-step sign-in', card);
    await type('Account e-mail', OWNER.email);
    await type('Account password', OWNER.password);
    await click('Turn off two-step sign-in', dialog());
    await within(dialog()).findByText('Enter the 6-digit code from your authenticator app.');
    expect(calls('mfa_disable')).toEqual([]);
    await type('Authenticator code', ' ۷۷۷۸۸۸ ');
    await click('Turn off two-step sign-in', dialog());
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('mfa_disable').map((args) => args.totp)).toEqual(['777888']);
    await screen.findByText('Two-step sign-in is now off.');
    expect(screen.getByText('Two-step sign-in is off.')).toBeTruthy();
    expect(button('Turn on two-step sign-in')).toBeTruthy();
  });
});
