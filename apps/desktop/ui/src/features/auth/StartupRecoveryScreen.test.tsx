import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { StartupRecoveryScreen } from './StartupRecoveryScreen';

const CLOSED = testBootstrap({
  startup: { kind: 'needsRecoveryCode', reason: 'keyMissing', hasRecoveryFile: true },
  setupState: 'needsSetup',
  orgId: null,
});

function open(reason: string, hasRecoveryFile = true, language: 'ar' | 'en' = 'en') {
  return renderScreen(<StartupRecoveryScreen startup={{ kind: 'needsRecoveryCode', reason, hasRecoveryFile }} />, {
    language,
    bootstrap: CLOSED,
  });
}

async function submit(code: string) {
  await act(async () => fireEvent.change(screen.getByLabelText('Recovery code'), { target: { value: code } }));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Open database' })));
}

describe('start-up recovery screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  const reasons: [reason: string, language: 'ar' | 'en', text: string][] = [
    [
      'keyMissing',
      'en',
      'This computer does not have the key that unlocks the clinic database (for example, the database was copied from another PC).',
    ],
    [
      'keyUnreadable',
      'en',
      'This computer can no longer unlock the clinic database (for example, after the operating system was reinstalled).',
    ],
    ['keyMismatch', 'en', 'The saved key does not match this clinic database.'],
    [
      'sealBroken',
      'en',
      'This computer can no longer unlock the clinic database (for example, after the operating system was reinstalled).',
    ],
    [
      'keyUnreadable',
      'ar',
      'لم يعد هذا الجهاز قادرًا على فتح قاعدة بيانات العيادة (مثلًا: بعد إعادة تثبيت نظام التشغيل).',
    ],
    [
      'keyMissing',
      'ar',
      'هذا الجهاز لا يملك المفتاح الذي يفتح قاعدة بيانات العيادة (مثلًا: نُسخت قاعدة البيانات من جهاز آخر).',
    ],
  ];
  for (const [reason, language, text] of reasons) {
    it(`explains ${reason} in ${language}`, () => {
      open(reason, true, language);
      expect(screen.getByText(text)).toBeTruthy();
    });
  }

  it('offers no form without the recovery file and no backup', async () => {
    bridge.answer('vault_backups', { ok: [] });
    open('keyMissing', false);
    await waitFor(() => expect(bridge.count('vault_backups')).toBe(1));
    expect(screen.getByRole('alert').textContent).toBe(
      'This database cannot be opened with a recovery code because its recovery file is missing. Contact support.',
    );
    expect(screen.queryByLabelText('Recovery code')).toBeNull();
    expect(screen.queryByLabelText('Account e-mail')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Sign in and open the database' })).toBeNull();
  });

  const BACKUPS = [
    { file: 'backups/auto/quillora-new.qlbak', modifiedAt: Date.UTC(2026, 0, 2, 10, 0), sizeBytes: 4096 },
    { file: 'pre-update/pre-update-old.qlbak', modifiedAt: Date.UTC(2025, 11, 1, 9, 0), sizeBytes: 2048 },
  ];
  const restoreButton = (name = 'Restore this backup and restart') =>
    screen.getByRole('button', { name }) as HTMLButtonElement;

  for (const hasRecoveryFile of [false, true]) {
    it(`restores the chosen backup of this computer with its code and restarts (recovery file: ${hasRecoveryFile})`, async () => {
      const answers = [{ error: { code: 'backup_wrong_code', message: 'x' } }, { ok: { restart: true } }];
      bridge.answer('vault_backups', { ok: BACKUPS });
      bridge.answer('vault_restore_backup', () => answers.shift()!);
      bridge.answer('app_restart', { ok: null });
      open('keyUnreadable', hasRecoveryFile);
      expect(await screen.findByRole('heading', { name: 'Or restore a backup of this computer' })).toBeTruthy();
      // The other ways stay as they were; the missing file's text names the backups.
      expect(screen.queryByRole('button', { name: 'Open database' }) !== null).toBe(hasRecoveryFile);
      if (!hasRecoveryFile) {
        expect(screen.getByRole('alert').textContent).toBe(
          'This database cannot be opened with a recovery code because its recovery file is missing. A backup of this computer can take its place.',
        );
      }
      const radios = screen.getAllByRole('radio') as HTMLInputElement[];
      expect(radios.map((radio) => [radio.value, radio.checked])).toEqual([
        ['backups/auto/quillora-new.qlbak', true],
        ['pre-update/pre-update-old.qlbak', false],
      ]);
      expect(screen.getByText('pre-update-old.qlbak')).toBeTruthy();

      await act(async () => fireEvent.click(radios[1]));
      await act(async () =>
        fireEvent.change(screen.getByLabelText('Recovery code for the backup'), {
          target: { value: 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ02' },
        }),
      );
      await act(async () => fireEvent.click(restoreButton()));
      await waitFor(() =>
        expect(
          screen.getByText(
            'The recovery code does not open this backup. If the code is right, the backup file may be damaged: try another backup.',
          ),
        ).toBeTruthy(),
      );
      expect(bridge.count('app_restart')).toBe(0);

      await act(async () => fireEvent.click(restoreButton()));
      await waitFor(() => expect(bridge.count('app_restart')).toBe(1));
      expect(bridge.calls.filter((call) => call.command === 'vault_restore_backup').map((call) => call.args)).toEqual([
        { file: 'pre-update/pre-update-old.qlbak', code: 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ02' },
        { file: 'pre-update/pre-update-old.qlbak', code: 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ02' },
      ]);
      expect(screen.getByText('The backup is ready. Quillora is restarting…')).toBeTruthy();
      expect(restoreButton().disabled).toBe(true);
      expect(bridge.count('vault_recover')).toBe(0);
    });
  }

  const damaged: [language: 'ar' | 'en', button: string, field: string, text: string][] = [
    [
      'en',
      'Restore this backup and restart',
      'Recovery code for the backup',
      'This backup file is damaged or incomplete. Nothing was changed.',
    ],
    [
      'ar',
      'استعادة هذه النسخة وإعادة التشغيل',
      'رمز الاسترداد للنسخة',
      'ملف النسخة الاحتياطية هذا تالف أو غير مكتمل. لم يتغير شيء.',
    ],
  ];
  for (const [language, button, field, text] of damaged) {
    it(`tells a damaged backup apart from a wrong code (${language})`, async () => {
      bridge.answer('vault_backups', { ok: BACKUPS.slice(0, 1) });
      bridge.answer('vault_restore_backup', { error: { code: 'backup_corrupt', message: 'x' } });
      open('keyUnreadable', false, language);
      const input = await screen.findByLabelText(field);
      await act(async () => fireEvent.change(input, { target: { value: 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ02' } }));
      await act(async () => fireEvent.click(restoreButton(button)));
      await waitFor(() => expect(bridge.count('vault_restore_backup')).toBe(1));
      expect(document.querySelector('[data-section="vault-backup"]')?.textContent).toContain(text);
      expect(bridge.count('app_restart')).toBe(0);
    });
  }

  it('checks the backup code before any request, and speaks Arabic', async () => {
    bridge.answer('vault_backups', { ok: BACKUPS.slice(0, 1) });
    open('keyMissing', false, 'ar');
    expect(await screen.findByRole('heading', { name: 'أو استعد نسخة احتياطية من هذا الجهاز' })).toBeTruthy();
    await act(async () =>
      fireEvent.change(screen.getByLabelText('رمز الاسترداد للنسخة'), { target: { value: 'ABCD-EFGH' } }),
    );
    await act(async () => fireEvent.click(restoreButton('استعادة هذه النسخة وإعادة التشغيل')));
    await waitFor(() =>
      expect(document.querySelector('[data-section="vault-backup"]')?.textContent).toContain('رمز الاسترداد يتكوّن من'),
    );
    expect(bridge.count('vault_restore_backup')).toBe(0);
  });

  // 23 and 25 characters once blanks and hyphens are dropped.
  for (const code of ['ABCD-EFGH-JKMN-PQRS-TVWX-YZ0', 'ABCD-EFGH-JKMN-PQRS-TVWX-YZ012']) {
    it(`refuses "${code}" before any request`, async () => {
      open('keyMissing');
      expect(document.activeElement).toBe(screen.getByLabelText('Recovery code'));
      await submit(code);
      expect(screen.getByText('The recovery code has 24 letters and numbers (6 groups of 4).')).toBeTruthy();
      expect(bridge.count('vault_recover')).toBe(0);
    });
  }

  it('shows a wrong code and, with the right one, asks for the bootstrap answer again', async () => {
    bridge.answer('vault_recover', (args) =>
      args.code === 'abcd efgh jkmn pqrs tvwx yz01'
        ? { ok: null }
        : { error: { code: 'recovery_mismatch', message: 'x' } },
    );
    bridge.answer('bootstrap', { ok: testBootstrap() });
    open('keyMissing');
    await submit('ABCD-EFGH-JKMN-PQRS-TVWX-YZ02');
    expect(screen.getByRole('alert').textContent).toBe(
      'That does not match your recovery code. Check the sheet and try again.',
    );
    await submit('abcd efgh jkmn pqrs tvwx yz01');
    await waitFor(() => expect(bridge.count('bootstrap')).toBe(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  const accountButton = () =>
    screen.getByRole('button', { name: 'Sign in and open the database' }) as HTMLButtonElement;
  async function type(label: string, value: string) {
    await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
  }

  it("opens the database with the owner's account, busy until the answer", async () => {
    const reply = held();
    bridge.answer('vault_recover_owner', reply.answer);
    bridge.answer('bootstrap', { ok: testBootstrap() });
    open('keyUnreadable');
    expect(screen.getByRole('heading', { name: "Or sign in with the owner's account" })).toBeTruthy();
    expect(accountButton().disabled).toBe(true);
    await type('Account e-mail', ' owner@clinic.test ');
    expect(accountButton().disabled).toBe(true);
    await type('Account password', 'cloud pass');
    expect(accountButton().disabled).toBe(false);
    await act(async () => fireEvent.click(accountButton()));
    expect(bridge.calls.find((call) => call.command === 'vault_recover_owner')?.args).toEqual({
      email: 'owner@clinic.test',
      password: 'cloud pass',
      totp: null,
    });
    expect(accountButton().disabled).toBe(true);
    await act(async () => reply.release({ ok: null }));
    await waitFor(() => expect(bridge.count('bootstrap')).toBe(1));
    expect(bridge.count('vault_recover')).toBe(0);
  });

  it('shows the account refusals under the form and asks for the code when the account wants it', async () => {
    const answers = [
      { error: { code: 'recovery_mismatch', message: 'validation failed: recovery_mismatch' } },
      { error: { code: 'cloud_bad_totp', message: 'cloud_bad_totp' } },
    ];
    bridge.answer('vault_recover_owner', () => answers.shift()!);
    open('keyMissing', true, 'ar');
    await type('بريد الحساب', 'owner@clinic.test');
    await type('كلمة مرور الحساب', 'cloud pass');
    const button = () => screen.getByRole('button', { name: 'تسجيل الدخول وفتح قاعدة البيانات' });
    await act(async () => fireEvent.click(button()));
    expect(screen.getByRole('alert').textContent).toBe('ما أدخلته لا يطابق رمز الاسترداد. راجع الورقة وحاول مرة أخرى.');
    await act(async () => fireEvent.click(button()));
    expect(screen.getByLabelText('رمز تطبيق المصادقة')).toBeTruthy();
    expect(bridge.count('bootstrap')).toBe(0);
  });

  it('shows the texts of the other refusals', async () => {
    const answers = [
      { error: { code: 'too_many_attempts', message: 'x' } },
      { error: { code: 'no_recovery_file', message: 'x' } },
    ];
    bridge.answer('vault_recover', () => answers.shift()!);
    open('keyMissing');
    await submit('A'.repeat(24));
    expect(screen.getByRole('alert').textContent).toBe('Too many failed attempts. Wait 30 seconds and try again.');
    await submit('A'.repeat(24));
    expect(screen.getByRole('alert').textContent).toBe(
      'This database has no recovery copy of its key, so it cannot be opened with a recovery code.',
    );
  });
});
