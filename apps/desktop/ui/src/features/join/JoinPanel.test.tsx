import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitNative } from '../../test/setup';
import { held, installFakeBridge, type FakeAnswer, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { JoinPanel } from './JoinPanel';

const MIB = 1_048_576;
const FULL = {
  fileName: 'clinic.qlsync',
  senderName: 'Reception',
  full: true,
  rows: 1234,
  createdAt: 1,
  sameOrg: true,
};
const QUICK = { ...FULL, full: false, senderName: null };

describe('join panel', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('bootstrap', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  const joinButton = () =>
    screen.getByRole('button', { name: /^(Join the clinic|Joining…|Reading the file…)$/ }) as HTMLButtonElement;
  const radio = (name: string) => screen.getByRole('radio', { name: new RegExp(`^${name}`) });
  async function type(label: string | RegExp, value: string) {
    await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
  }
  async function click(element: HTMLElement) {
    await act(async () => fireEvent.click(element));
  }
  const sent = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.args);

  async function openCloud(relay: 'supabase' | 'none' = 'supabase') {
    bridge.answer('join_info', { ok: { relay, dev: false, devRelayFolder: null } });
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'en' });
    await click(radio('Through the cloud'));
    if (relay === 'supabase') await screen.findByLabelText("Clinic owner's email");
    else await screen.findByText('Cloud sync is not set up yet. Use the flash drive.');
  }

  async function fillCloud() {
    await type('Name of this computer', ' Doctor 2 ');
    await type("Clinic owner's email", 'owner@example.com');
    await type("Owner's password", ' secret ');
  }

  it('shows no cloud section before join-info answers, and none but the missing notice without a relay', async () => {
    const info = held();
    bridge.answer('join_info', info.answer);
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'en' });
    await click(radio('Through the cloud'));
    expect(document.querySelector('[data-join-cloud]')).toBeNull();
    expect(screen.queryByText('Cloud sync is not set up yet. Use the flash drive.')).toBeNull();
    await act(async () => info.release({ ok: { relay: 'none', dev: false, devRelayFolder: null } }));
    await screen.findByText('Cloud sync is not set up yet. Use the flash drive.');
    expect(document.querySelector('[data-join-cloud]')).toBeNull();
    // Without a relay the code is required again, and the button stays off.
    expect(screen.getByLabelText('Recovery code')).toBeTruthy();
    await type('Name of this computer', 'Doctor 2');
    await type('Recovery code', 'ABCD');
    expect(joinButton().disabled).toBe(true);
  });

  it('makes the code optional only for the cloud way with the relay, and sends a blank one as null', async () => {
    await openCloud();
    expect(screen.getByLabelText('Recovery code (optional)')).toBeTruthy();
    expect(screen.getByText(/^Joining through the cloud: type the code, or leave it empty/)).toBeTruthy();
    await fillCloud();
    await type('Recovery code (optional)', '   ');
    expect(joinButton().disabled).toBe(false);
    bridge.answer('join_cloud', { ok: { status: 'joined', plan: null } });
    await click(joinButton());
    expect(sent('join_cloud')).toEqual([
      {
        email: 'owner@example.com',
        password: ' secret ',
        recoveryCode: null,
        totp: null,
        deviceName: ' Doctor 2 ',
        proceedLarge: false,
      },
    ]);
    expect(bridge.count('bootstrap')).toBe(1);

    await click(radio('With a flash drive'));
    expect(screen.getByLabelText('Recovery code')).toBeTruthy();
    expect(screen.getByText("The long code from the clinic's recovery sheet.")).toBeTruthy();
  });

  it('joins through the cloud on Enter in its fields', async () => {
    await openCloud();
    await fillCloud();
    bridge.answer('join_cloud', { ok: { status: 'joined', plan: null } });
    await act(async () => fireEvent.submit(screen.getByLabelText("Owner's password").closest('form')!));
    expect(sent('join_cloud')).toHaveLength(1);
    // Not while the button would be off.
    await type("Owner's password", '');
    await act(async () => fireEvent.submit(screen.getByLabelText("Owner's password").closest('form')!));
    expect(sent('join_cloud')).toHaveLength(1);
  });

  it('says it reads a picked file, not that it joins', async () => {
    const pick = held();
    bridge.answer('join_file_pick', pick.answer);
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'ar' });
    await click(screen.getByRole('button', { name: 'اختيار الملف' }));
    expect(screen.getByRole('button', { name: 'جارٍ قراءة الملف…' })).toBeTruthy();
    await act(async () => pick.release({ ok: FULL }));
    expect(screen.getByRole('button', { name: 'الانضمام إلى العيادة' })).toBeTruthy();
  });

  it('needs an at sign and a password before a cloud join', async () => {
    await openCloud();
    await type('Name of this computer', 'Doctor 2');
    const cases: [string, string, boolean][] = [
      ['owner.example.com', 'x', true],
      ['owner@example.com', '', true],
      ['@', ' ', false],
    ];
    for (const [email, password, disabled] of cases) {
      await type("Clinic owner's email", email);
      await type("Owner's password", password);
      expect(joinButton().disabled, `${email}/${password}`).toBe(disabled);
    }
    await type('Name of this computer', '  ');
    expect(joinButton().disabled).toBe(true);
  });

  it('shows the one-time code field after cloud_mfa_required and keeps it after other failures', async () => {
    const replies: FakeAnswer[] = [
      { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } },
      { error: { code: 'recovery_mismatch', message: 'validation failed: recovery_mismatch' } },
      { ok: { status: 'joined', plan: null } },
    ];
    bridge.answer('join_cloud', () => replies.shift()!);
    await openCloud();
    await fillCloud();
    expect(screen.queryByLabelText(/^Authenticator code/)).toBeNull();
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe('Enter the 6-digit code from your authenticator app.');
    const code = screen.getByLabelText(
      'Authenticator code (only if the account has two-step sign-in)',
    ) as HTMLInputElement;
    expect([code.inputMode, code.maxLength, code.dir]).toEqual(['numeric', 8, 'ltr']);
    // The field that appeared takes the focus, not the page body.
    expect(document.activeElement).toBe(code);
    // Typed on an Arabic keyboard, the code goes out in Western digits.
    await type(/^Authenticator code/, ' ١٢٣۴۵۶ ');
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe(
      'That does not match your recovery code. Check the sheet and try again.',
    );
    // The sign-in took that code: the field is emptied and asks for the new one.
    const again = screen.getByLabelText(/^Authenticator code/) as HTMLInputElement;
    expect(again.value).toBe('');
    expect(document.activeElement).toBe(again);
    expect(document.getElementById(again.getAttribute('aria-describedby')!)?.textContent).toBe(
      'That code has been used. Enter the new code your authenticator app shows now.',
    );
    await type(/^Authenticator code/, '654321');
    expect(screen.queryByText(/^That code has been used/)).toBeNull();
    await click(joinButton());
    expect(sent('join_cloud').map((args) => args.totp)).toEqual([null, ' 123456 ', '654321']);
    expect(document.activeElement).not.toBe(document.body);
  });

  it('offers a file for a large download, and goes on through the internet when asked', async () => {
    const replies: FakeAnswer[] = [
      { ok: { status: 'large', plan: { batches: 1, bytes: 150 * MIB, estimatedMs: 900_150, recommendFile: true } } },
      { ok: { status: 'large', plan: { batches: 1, bytes: 3 * MIB, estimatedMs: 20_000, recommendFile: true } } },
      { ok: { status: 'joined', plan: null } },
    ];
    bridge.answer('join_cloud', () => replies.shift()!);
    await openCloud();
    await fillCloud();
    await click(joinButton());
    const notice = () => document.querySelector<HTMLElement>('[data-join-large]');
    expect(within(notice()!).getByText('This clinic has a lot of data')).toBeTruthy();
    expect(notice()!.textContent).toContain('would take about 15 minutes (150 MB)');

    await click(screen.getByRole('button', { name: 'Use a file instead' }));
    expect(notice()).toBeNull();
    expect(radio('With a flash drive').getAttribute('aria-checked')).toBe('true');

    await click(radio('Through the cloud'));
    await click(joinButton());
    expect(notice()!.textContent).toContain('about 1 minutes (3 MB)');
    await click(screen.getByRole('button', { name: 'Join through the internet anyway' }));
    expect(sent('join_cloud').map((args) => args.proceedLarge)).toEqual([false, false, true]);
    expect(notice()).toBeNull();
    expect(bridge.count('bootstrap')).toBe(1);
  });

  it('shows the download while it runs, stops it, and continues a paused join', async () => {
    const run = held();
    bridge.answer('join_cloud', run.answer);
    bridge.answer('join_cancel', { ok: null });
    await openCloud();
    await fillCloud();
    await click(joinButton());
    expect(joinButton().disabled).toBe(true);
    expect(screen.getByText('Checking what the clinic has…')).toBeTruthy();
    await act(async () =>
      emitNative('join-progress', {
        phase: 'batches',
        batchesDone: 1,
        batchesTotal: 4,
        bytesDone: 0,
        bytesTotal: 0,
        etaMs: null,
        retryInS: null,
      }),
    );
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    await click(screen.getByRole('button', { name: 'Stop (continue later)' }));
    expect(bridge.count('join_cancel')).toBe(1);
    expect(screen.getByText('Stopping after the current part…')).toBeTruthy();
    await act(async () => run.release({ ok: { status: 'interrupted', plan: null } }));
    expect(document.querySelector('[data-join-progress]')).toBeNull();
    expect(screen.getByText('The download paused. Everything received so far is saved.')).toBeTruthy();

    // The next run starts with an empty display.
    const again = held();
    bridge.answer('join_resume', again.answer);
    await click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('Checking what the clinic has…')).toBeTruthy();
    expect(screen.queryByText('The download paused. Everything received so far is saved.')).toBeNull();
    await act(async () => again.release({ ok: { status: 'joined', plan: null } }));
    expect(bridge.count('bootstrap')).toBe(1);
    expect(screen.queryByText('The download paused. Everything received so far is saved.')).toBeNull();
  });

  it('says to press the button again when the service fails, and asks for a new code once one was spent', async () => {
    const offline = { error: { code: 'sync_offline', message: 'validation failed: sync_offline' } };
    const replies: FakeAnswer[] = [
      offline,
      { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } },
      { error: { code: 'cloud_bad_login', message: 'cloud_bad_login' } },
      offline,
      { ok: { status: 'joined', plan: null } },
    ];
    bridge.answer('join_cloud', () => replies.shift()!);
    await openCloud();
    await fillCloud();
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe(
      'Could not reach the sync service. Check the internet connection, then press "Join the clinic" again.',
    );
    expect(screen.queryByText('The download paused. Everything received so far is saved.')).toBeNull();
    expect(document.querySelector('[data-join-progress]')).toBeNull();
    expect(joinButton().disabled).toBe(false);
    expect(screen.queryByLabelText(/^Authenticator code/)).toBeNull();

    // With a code: a refused password took none, so it stays; a failure after the sign-in spent it.
    await click(joinButton());
    await type(/^Authenticator code/, '111111');
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe('The email or password is wrong.');
    const code = screen.getByLabelText(/^Authenticator code/) as HTMLInputElement;
    expect(code.value).toBe('111111');
    expect(screen.queryByText(/^That code has been used/)).toBeNull();
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toMatch(/press "Join the clinic" again\.$/);
    expect(code.value).toBe('');
    expect(document.activeElement).toBe(code);
    expect(
      screen.getByText('That code has been used. Enter the new code your authenticator app shows now.'),
    ).toBeTruthy();
    await type(/^Authenticator code/, '222222');
    await click(joinButton());
    expect(sent('join_cloud').map((args) => args.totp)).toEqual([null, null, '111111', '111111', '222222']);
    expect(bridge.count('bootstrap')).toBe(1);
  });

  it('says so in Arabic, naming the button', async () => {
    bridge.answer('join_info', { ok: { relay: 'supabase', dev: false, devRelayFolder: null } });
    bridge.answer('join_cloud', { error: { code: 'sync_offline', message: 'validation failed: sync_offline' } });
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'ar' });
    await click(radio('عبر السحابة'));
    await type('اسم هذا الجهاز', 'الطبيب 2');
    await type('البريد الإلكتروني لمالك العيادة', 'owner@example.com');
    await type('كلمة مرور المالك', 'secret');
    await click(screen.getByRole('button', { name: 'الانضمام إلى العيادة' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'تعذّر الوصول إلى خدمة المزامنة. افحص اتصال الإنترنت ثم اضغط «الانضمام إلى العيادة» مرة أخرى.',
    );
  });

  it('joins from a full file only, with its records counted while they are added', async () => {
    const replies: FakeAnswer[] = [{ ok: QUICK }, { ok: null }, { ok: FULL }];
    bridge.answer('join_file_pick', () => replies.shift()!);
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'en' });
    await type('Name of this computer', 'Doctor 2');
    await type('Recovery code', 'ABCD-EFGH');
    expect(joinButton().disabled).toBe(true);

    await click(screen.getByRole('button', { name: 'Choose the file' }));
    expect(sent('join_file_pick')).toEqual([{ title: 'Choose the full sync file' }]);
    expect(screen.getByText('clinic.qlsync from ?: 1,234 records.')).toBeTruthy();
    expect(screen.getByText('quick file')).toBeTruthy();
    expect(screen.getByText(/^This is a quick file\. Joining needs a full file/)).toBeTruthy();
    expect(joinButton().disabled).toBe(true);

    // A closed dialog forgets the preview.
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    expect(screen.queryByText(/^clinic\.qlsync/)).toBeNull();
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    expect(screen.getByText('clinic.qlsync from Reception: 1,234 records.')).toBeTruthy();
    expect(joinButton().disabled).toBe(false);

    const apply = held();
    bridge.answer('join_file_apply', apply.answer);
    await click(joinButton());
    expect(sent('join_file_apply')).toEqual([{ recoveryCode: 'ABCD-EFGH', deviceName: 'Doctor 2' }]);
    expect(screen.getByText("Adding the clinic's records from the file…")).toBeTruthy();
    await act(async () => emitNative('job-progress', { job: 'sync-export', done: 9, total: 10 }));
    expect(screen.queryByRole('progressbar')).toBeNull();
    await act(async () => emitNative('job-progress', { job: 'sync-import', done: 300, total: 1234 }));
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('24');
    expect(screen.getByText('300 of 1,234 records')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Stop (continue later)' })).toBeNull();
    await act(async () => apply.release({ ok: { imported: 1 } }));
    expect(document.querySelector('[data-join-progress]')).toBeNull();
    expect(bridge.count('bootstrap')).toBe(1);
  });

  it('keeps the form when a file join fails but asks for the file again, and goes back', async () => {
    const back = vi.fn();
    const replies: FakeAnswer[] = [
      { error: { code: 'recovery_mismatch', message: 'validation failed: recovery_mismatch' } },
      { error: { code: 'backup_none_chosen', message: 'validation failed: backup_none_chosen' } },
      { ok: { imported: 1 } },
    ];
    bridge.answer('join_file_pick', { ok: FULL });
    bridge.answer('join_file_apply', () => replies.shift()!);
    renderScreen(<JoinPanel onBack={back} />, { language: 'en' });
    await type('Name of this computer', 'Doctor 2');
    await type('Recovery code', 'WRONG');
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe(
      'This code does not open this file. If a new recovery code was made, files exported since open only with the newest one: use the newest recovery sheet. Choose the file again.',
    );
    expect((screen.getByLabelText('Recovery code') as HTMLInputElement).value).toBe('WRONG');
    // The failed apply used up the pick: no preview of it stays, and the join waits for a new one.
    expect(screen.queryByText(/^clinic\.qlsync/)).toBeNull();
    expect(joinButton().disabled).toBe(true);

    // The corrected code, typed with Arabic and Persian digits, goes out Western.
    await type('Recovery code', 'abcd-٠١٢٣-۴۵۶۷');
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await click(joinButton());
    expect(screen.getByRole('alert').textContent).toBe('Choose the sync file first. Choose the file again.');
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    await click(joinButton());
    expect(sent('join_file_apply').map((args) => args.recoveryCode)).toEqual([
      'WRONG',
      'abcd-0123-4567',
      'abcd-0123-4567',
    ]);
    expect(bridge.count('bootstrap')).toBe(1);
    await click(screen.getByRole('button', { name: 'Back' }));
    expect(back).toHaveBeenCalled();
  });

  it.each([
    ['recovery_mismatch', 'choosing the file again', () => screen.getByRole('button', { name: 'Choose the file' })],
    ['device_name_required', 'the name', () => screen.getByLabelText('Name of this computer')],
  ])('after a refused file join (%s) hands the focus to %s', async (code, _target, next) => {
    bridge.answer('join_file_pick', { ok: FULL });
    bridge.answer('join_file_apply', { error: { code, message: `validation failed: ${code}` } });
    renderScreen(<JoinPanel onBack={() => {}} />, { language: 'en' });
    await type('Name of this computer', 'Doctor 2');
    await type('Recovery code', 'ABCD-EFGH');
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    joinButton().focus();
    await click(joinButton());
    await waitFor(() => expect(document.activeElement).toBe(next()));
  });

  it.each([
    ['en', 'text_too_long', 'Name of this computer', 'That text is too long: at most 80 characters.'],
    ['ar', 'text_too_long', 'اسم هذا الجهاز', 'النص طويل جدًا: حتى 80 حرفًا.'],
  ] as const)(
    'in %s marks the name a join refused (%s) and keeps the chosen file for the next try',
    async (language, code, label, message) => {
      const replies: FakeAnswer[] = [
        { error: { code, message: `validation failed: ${code}`, member: 'deviceName', limit: 80 } },
        { ok: null },
      ];
      bridge.answer('join_file_pick', { ok: FULL });
      bridge.answer('join_file_apply', () => replies.shift()!);
      renderScreen(<JoinPanel onBack={() => {}} />, { language });
      await type(label, 'x'.repeat(81));
      await type(/Recovery code|رمز الاسترداد/, 'ABCD-EFGH');
      await click(screen.getByRole('button', { name: /^(Choose the file|اختيار الملف)$/ }));
      await click(screen.getByRole('button', { name: /^(Join the clinic|الانضمام إلى العيادة)$/ }));
      const name = screen.getByLabelText(label);
      await waitFor(() => expect(document.activeElement).toBe(name));
      expect(name.getAttribute('aria-invalid')).toBe('true');
      expect(document.getElementById(name.getAttribute('aria-describedby') ?? '')?.textContent).toBe(message);
      // No alert at the foot, and the file is still the chosen one.
      expect(screen.queryByRole('alert')).toBeNull();
      expect(document.querySelector('[data-panel="join"]')?.textContent).toContain('clinic.qlsync');
      await type(label, 'Doctor 2');
      expect(name.getAttribute('aria-invalid')).toBeNull();
      await click(screen.getByRole('button', { name: /^(Join the clinic|الانضمام إلى العيادة)$/ }));
      expect(sent('join_file_apply').map((args) => args.deviceName)).toEqual(['x'.repeat(81), 'Doctor 2']);
      expect(bridge.count('join_file_pick')).toBe(1);
      expect(bridge.count('bootstrap')).toBe(1);
    },
  );

  it('points to restoring when the picked file is no sync file, as a backup is not', async () => {
    const restore = vi.fn();
    const replies: FakeAnswer[] = [
      { error: { code: 'sync_not_file', message: 'validation failed: sync_not_file' } },
      { ok: FULL },
    ];
    bridge.answer('join_file_pick', () => replies.shift()!);
    renderScreen(<JoinPanel onBack={() => undefined} onRestore={restore} />, { language: 'en' });
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe(
      'This is not a Quillora sync file. Choose the file again.If this is a backup of the clinic (a .qlbak file), it is not joined but restored.Restore from a backup instead',
    );
    await click(within(alert).getByRole('button', { name: 'Restore from a backup instead' }));
    expect(restore).toHaveBeenCalledTimes(1);
    await click(screen.getByRole('button', { name: 'Choose the file' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('clinic.qlsync from Reception: 1,234 records.')).toBeTruthy();
  });

  it('puts the focus on its heading when it opens', async () => {
    bridge.answer('join_info', { ok: { relay: 'none', dev: false, devRelayFolder: null } });
    renderScreen(<JoinPanel onBack={() => undefined} />, { language: 'ar' });
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'الانضمام إلى عيادة موجودة' }));
  });
});
