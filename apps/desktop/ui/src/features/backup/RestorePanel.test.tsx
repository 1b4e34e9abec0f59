import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { emitNative } from '../../test/setup';
import { restoreInspection } from './backup_fixtures';
import type { RestoreInspection } from './restore';
import { RestorePanel } from './RestorePanel';

const inspection = restoreInspection;

const OTHER_CLINIC = inspection({ needsCode: true, info: null, sameOrg: false, ownComputer: false });

describe('restore panel', () => {
  let bridge: FakeBridge;
  let picks: (RestoreInspection | null)[];
  beforeEach(() => {
    bridge = installFakeBridge();
    picks = [];
    bridge.answer('restore_pick', () => ({ ok: picks.shift() ?? null }));
    bridge.answer('app_restart', { ok: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = (props: { fresh?: boolean; owner?: boolean } = {}, language: 'ar' | 'en' = 'en') =>
    renderScreen(<RestorePanel {...props} />, { language, bootstrap: testBootstrap() });
  const panel = () => screen.getByRole('region', { name: 'Restore from a backup' });
  const pick = async () =>
    act(async () => fireEvent.click(screen.getByRole('button', { name: 'Choose a backup file…' })));
  const restoreButton = (name: string) => within(panel()).getByRole('button', { name }) as HTMLButtonElement;

  it('on a new PC opens the backup with the code and restores it by replacing, then restarts', async () => {
    picks = [OTHER_CLINIC];
    bridge.answer('restore_inspect', () => ({
      ok: inspection({ needsCode: true, sameOrg: false, freshInstall: true, ownComputer: false }),
    }));
    bridge.answer('restore_apply', { ok: { merge: null, restart: true, safetyFile: null } });
    show({ fresh: true });
    expect(panel().textContent).toContain(
      "Restoring on a new PC: choose the backup file and type the clinic's recovery code.",
    );
    await pick();
    expect(bridge.calls.find((c) => c.command === 'restore_pick')?.args).toEqual({ title: 'Choose a backup file' });
    expect(screen.getByText(/This backup belongs to another installation/)).toBeTruthy();
    const open = restoreButton('Open backup');
    expect(open.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Recovery code'), {
      target: { value: ' abcd efgh \u0661\u0662-\u06f3\u06f4 ' },
    });
    await act(async () => fireEvent.click(open));
    expect(bridge.calls.find((c) => c.command === 'restore_inspect')?.args).toEqual({ code: ' abcd efgh 12-34 ' });
    // The summary took the form's place: the file's name above it has the focus.
    await waitFor(() =>
      expect(document.activeElement).toBe(within(panel()).getByRole('heading', { name: 'monday.qlbak' })),
    );

    expect(screen.queryByRole('group', { name: 'How to restore' })).toBeNull();
    expect(screen.queryByLabelText(/To confirm, type the clinic name/)).toBeNull();
    expect(panel().textContent).toContain('Patients12');
    expect(panel().textContent).toContain('Invoices0');
    expect(panel().textContent).toContain('Attachments3');
    // Its backup folder and schedule were another computer's.
    expect(panel().textContent).toContain('its backup folder and schedule start again from the defaults');
    // The new computer is named as a joining one is, before it restores.
    const name = screen.getByLabelText('Name of this computer');
    expect(name.getAttribute('aria-describedby')).toBeTruthy();
    expect(restoreButton('Restore on this PC').disabled).toBe(true);
    fireEvent.change(name, { target: { value: '   ' } });
    expect(restoreButton('Restore on this PC').disabled).toBe(true);
    fireEvent.change(name, { target: { value: ' Reception ' } });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await act(async () => fireEvent.click(restoreButton('Restore on this PC')));
    expect(bridge.calls.find((c) => c.command === 'restore_apply')?.args).toEqual({
      mode: 'replace',
      confirm: null,
      deviceName: ' Reception ',
    });
    expect(await screen.findByText('Restore prepared. The app restarts now to finish.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Choose a backup file…' })).toBeNull();
    expect(bridge.count('app_restart')).toBe(0);
    await act(async () => vi.advanceTimersByTime(1600));
    await waitFor(() => expect(bridge.count('app_restart')).toBe(1));
  });

  it('preselects merge for this clinic, shows its progress and its counts', async () => {
    picks = [inspection()];
    bridge.answer('restore_apply', () => ({
      ok: {
        merge: { added: 2, updated: 1, kept: 40, conflicts: 3, blobsCopied: 1, addedByTable: {} },
        restart: false,
        safetyFile: null,
      },
    }));
    show();
    await pick();
    const merge = screen.getByRole('radio', { name: /Merge \(recommended\)/ }) as HTMLInputElement;
    expect(merge.checked).toBe(true);
    expect(merge.disabled).toBe(false);
    expect(panel().textContent).toContain('Nothing newer on this PC is overwritten.');
    await act(async () => fireEvent.click(restoreButton('Merge now')));
    expect(bridge.calls.find((c) => c.command === 'restore_apply')?.args).toEqual({ mode: 'merge', confirm: null });
    expect(
      await screen.findByText('Merged. Added: 2, updated: 1, already up to date here: 40, attachments copied: 1.', {
        exact: false,
      }),
    ).toBeTruthy();
    expect(screen.getByText('Records that could not be merged: 3.')).toBeTruthy();
    // The restore button is gone with the section; the panel's heading, above the banner, has the focus.
    expect(document.activeElement).toBe(within(panel()).getByRole('heading', { name: 'Restore from a backup' }));
    // Another backup can be merged next.
    picks = [inspection({ fileName: 'tuesday.qlbak' })];
    await pick();
    expect(screen.getByText('tuesday.qlbak')).toBeTruthy();
    expect(restoreButton('Merge now').disabled).toBe(false);
  });

  it('shows the program version of the backup alone', async () => {
    picks = [inspection()];
    show();
    await pick();
    const version = screen.getByText('App version').nextElementSibling!;
    expect(version.textContent).toBe('1.4.0');
    expect(panel().textContent).not.toContain('schema');
  });

  it('on the setup screen takes the focus to its heading when the button that opened it is gone', async () => {
    show({ fresh: true });
    await waitFor(() =>
      expect(document.activeElement).toBe(within(panel()).getByRole('heading', { name: 'Restore from a backup' })),
    );
  });

  it('shows the progress of the running merge only', async () => {
    picks = [inspection()];
    let answer: (value: unknown) => void = () => undefined;
    const pending = new Promise((resolve) => (answer = resolve));
    show();
    await pick();
    // Hold the answer back while progress arrives.
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      bridge.calls.push({ command: url.slice(5), args: JSON.parse(String(init.body)) });
      await pending;
      return new Response(
        JSON.stringify({
          merge: { added: 0, updated: 0, kept: 1, conflicts: 0, blobsCopied: 0, addedByTable: {} },
          restart: false,
          safetyFile: null,
        }),
        { status: 200, headers: { 'Content-Type': 'application/json' } },
      );
    });
    fireEvent.click(restoreButton('Merge now'));
    await act(async () => emitNative('job-progress', { job: 'import', done: 1, total: 9 }));
    expect(screen.queryByRole('progressbar')).toBeNull();
    await act(async () => emitNative('job-progress', { job: 'restore', done: 3, total: 45 }));
    const bar = await screen.findByRole('progressbar', { name: 'Restore progress' });
    expect(bar.getAttribute('value')).toBe('3');
    expect(bar.getAttribute('max')).toBe('45');
    await act(async () => answer(null));
    await screen.findByText(/Merged\./);
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('preselects replace for another clinic, needs the typed name, runs on Enter in it and keeps it from a non-owner', async () => {
    const opened = inspection({ sameOrg: false, needsCode: true });
    picks = [opened, opened];
    bridge.answer('restore_apply', {
      error: { code: 'restore_confirm_mismatch', message: 'validation failed: restore_confirm_mismatch' },
    });
    const { unmount } = show();
    await pick();
    const merge = screen.getByRole('radio', { name: /Merge/ }) as HTMLInputElement;
    expect(merge.disabled).toBe(true);
    expect(panel().textContent).toContain('Not available: this backup belongs to a different clinic.');
    expect((screen.getByRole('radio', { name: /Replace everything/ }) as HTMLInputElement).checked).toBe(true);
    // What the other computers or the cloud already hold is not lost: the next sync brings it back.
    expect(panel().textContent).toContain('Everything entered on this PC after this backup was made will be gone');
    expect(panel().textContent).toContain(
      'except what was already sent to the clinic’s other computers or the cloud: that comes back with the next sync',
    );
    const name = screen.getByLabelText('To confirm, type the clinic name: عيادة النور');
    const replace = restoreButton('Replace everything now');
    expect(replace.disabled).toBe(true);
    fireEvent.change(name, { target: { value: '   ' } });
    expect(replace.disabled).toBe(true);
    const form = name.closest('form');
    await act(async () => fireEvent.submit(form!));
    expect(bridge.count('restore_apply')).toBe(0);
    fireEvent.change(name, { target: { value: ' al noor ' } });
    expect(replace.disabled).toBe(false);
    // Enter in the typed name replaces as the button does.
    expect(replace.form).toBe(form);
    await act(async () => fireEvent.submit(form!));
    expect(bridge.calls.find((c) => c.command === 'restore_apply')?.args).toEqual({
      mode: 'replace',
      confirm: ' al noor ',
    });
    expect(await within(panel()).findByText('The clinic name you typed does not match.')).toBeTruthy();
    expect(restoreButton('Replace everything now')).toBeTruthy();
    unmount();

    show({ owner: false });
    await pick();
    expect(screen.queryByRole('radio', { name: /Replace everything/ })).toBeNull();
    expect(screen.getByLabelText(/To confirm, type the clinic name/)).toBeTruthy();
  });

  it.each([
    { made: 'on this PC', ownComputer: true, fromDefaults: false },
    { made: 'on another PC of the clinic', ownComputer: false, fromDefaults: true },
  ])('says whether a replace keeps the backup settings: a backup made $made', async ({ ownComputer, fromDefaults }) => {
    picks = [inspection({ ownComputer })];
    show();
    await pick();
    const note = 'its backup folder and schedule start again from the defaults';
    // A merge leaves the settings alone.
    expect(panel().textContent).not.toContain(note);
    fireEvent.click(screen.getByRole('radio', { name: /Replace everything/ }));
    expect(panel().textContent?.includes(note)).toBe(fromDefaults);
  });

  it('keeps the inspection and the mode when the dialog is cancelled', async () => {
    picks = [inspection({ sameOrg: false })];
    show();
    await pick();
    await pick();
    expect(screen.getByText('monday.qlbak')).toBeTruthy();
    expect((screen.getByRole('radio', { name: /Replace everything/ }) as HTMLInputElement).checked).toBe(true);
  });

  it("opens another installation's backup with the owner's account, busy until the answer", async () => {
    picks = [OTHER_CLINIC];
    const reply = held();
    bridge.answer('restore_inspect_owner', reply.answer);
    show({ fresh: true });
    await pick();
    expect(panel().textContent).toContain("Type the clinic's recovery code");
    await act(async () => fireEvent.click(restoreButton("Use the owner's account instead of the recovery code")));
    expect(screen.queryByLabelText('Recovery code')).toBeNull();
    // The note speaks of the way chosen.
    expect(panel().textContent).not.toContain('recovery code (from the recovery sheet)');
    expect(panel().textContent).toContain("Sign in with the clinic owner's account to open it.");
    const open = restoreButton('Sign in and open the backup');
    expect(open.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Account e-mail'), { target: { value: ' owner@clinic.test ' } });
    fireEvent.change(screen.getByLabelText('Account password'), { target: { value: 'cloud pass' } });
    expect(open.disabled).toBe(false);
    await act(async () => fireEvent.click(open));
    expect(bridge.calls.find((c) => c.command === 'restore_inspect_owner')?.args).toEqual({
      email: 'owner@clinic.test',
      password: 'cloud pass',
      totp: null,
    });
    expect(restoreButton('Sign in and open the backup').disabled).toBe(true);
    expect((screen.getByLabelText('Account password') as HTMLInputElement).disabled).toBe(true);
    await act(async () => reply.release({ ok: inspection({ needsCode: true, sameOrg: false, freshInstall: true }) }));
    expect(await screen.findByText('Patients')).toBeTruthy();
    expect(panel().textContent).toContain('Patients12');
    fireEvent.change(screen.getByLabelText('Name of this computer'), { target: { value: 'Reception' } });
    expect(restoreButton('Restore on this PC').disabled).toBe(false);
    await waitFor(() =>
      expect(document.activeElement).toBe(within(panel()).getByRole('heading', { name: 'monday.qlbak' })),
    );
    expect(bridge.count('restore_inspect')).toBe(0);
  });

  it('shows a refused release under the account form and keeps the file chosen', async () => {
    picks = [OTHER_CLINIC];
    bridge.answer('restore_inspect_owner', { error: { code: 'cloud_org_not_yours', message: 'cloud_org_not_yours' } });
    show({}, 'ar');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'اختر ملف نسخة احتياطية…' })));
    await act(async () =>
      fireEvent.click(screen.getByRole('button', { name: 'استخدم حساب المالك بدلًا من رمز الاسترداد' })),
    );
    fireEvent.change(screen.getByLabelText('بريد الحساب'), { target: { value: 'other@clinic.test' } });
    fireEvent.change(screen.getByLabelText('كلمة مرور الحساب'), { target: { value: 'pw' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'سجّل الدخول وافتح النسخة' })));
    expect(screen.getByRole('alert').textContent).toBe('هذه العيادة تخص حسابًا آخر.');
    expect(screen.getByText('monday.qlbak')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'استخدم رمز الاسترداد بدلًا من ذلك' })));
    expect(screen.getByLabelText('رمز الاسترداد')).toBeTruthy();
  });

  it('speaks Arabic by default, opens with Enter in the code field and shows a wrong code as the error', async () => {
    picks = [OTHER_CLINIC];
    bridge.answer('restore_inspect', {
      error: { code: 'backup_wrong_code', message: 'validation failed: backup_wrong_code' },
    });
    renderScreen(<RestorePanel />, { bootstrap: testBootstrap() });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'اختر ملف نسخة احتياطية…' })));
    const typed = screen.getByLabelText('رمز الاسترداد');
    // Enter submits the field's form: with nothing typed it opens nothing.
    expect(typed.closest('form')).not.toBeNull();
    await act(async () => fireEvent.submit(typed.closest('form')!));
    expect(bridge.count('restore_inspect')).toBe(0);
    fireEvent.change(typed, { target: { value: 'x' } });
    await act(async () => fireEvent.submit(typed.closest('form')!));
    expect(bridge.calls.filter((c) => c.command === 'restore_inspect').map((c) => c.args)).toEqual([{ code: 'x' }]);
    // Under the field it names, which keeps the focus, and not as the panel's banner.
    const said = await screen.findByText(
      'رمز الاسترداد لا يفتح هذه النسخة. إن كان الرمز صحيحًا فقد يكون ملف النسخة تالفًا: جرّب نسخة أخرى.',
    );
    const field = screen.getByLabelText('رمز الاسترداد');
    expect(field.getAttribute('aria-describedby')).toBe(said.id);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field);
    expect(screen.getAllByRole('alert')).toEqual([said]);
    fireEvent.change(field, { target: { value: 'xy' } });
    expect(
      screen.queryByText(
        'رمز الاسترداد لا يفتح هذه النسخة. إن كان الرمز صحيحًا فقد يكون ملف النسخة تالفًا: جرّب نسخة أخرى.',
      ),
    ).toBeNull();
  });
});
