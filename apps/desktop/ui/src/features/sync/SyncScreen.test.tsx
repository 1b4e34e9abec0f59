import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeAnswer, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { emitNative } from '../../test/setup';
import type { SyncRun, SyncStatus } from './status';
import { syncStatus as status } from './sync_fixtures';
import { SyncScreen } from './SyncScreen';

function run(change: Partial<SyncRun> = {}): SyncRun {
  return {
    id: 'r1',
    channel: 'file_import',
    startedAt: Date.UTC(2025, 0, 31, 19, 5),
    status: 'ok',
    error: null,
    sent: 0,
    received: 4,
    conflicts: 0,
    duplicates: 0,
    blobsSent: 0,
    blobsReceived: 0,
    ...change,
  };
}

function InRouter() {
  const router = createRouter({
    routeTree: createRootRoute({ component: SyncScreen }),
    history: createMemoryHistory({ initialEntries: ['/sync'] }),
  });
  return <RouterProvider router={router} />;
}

describe('sync screen', () => {
  let bridge: FakeBridge;
  let answer: SyncStatus;
  let runs: SyncRun[];
  beforeEach(() => {
    bridge = installFakeBridge();
    answer = status();
    runs = [];
    bridge.answer('sync_status', () => ({ ok: answer }));
    bridge.answer('sync_runs', () => ({ ok: runs }));
    bridge.answer('sync_touch', { error: { code: 'locked', message: 'session locked' } });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (options: { owner?: boolean; language?: 'ar' | 'en' } = {}) =>
    renderScreen(<InRouter />, {
      language: options.language ?? 'en',
      session: testSession({ isOwner: options.owner ?? true }),
      bootstrap: testBootstrap({ digits: 'latn' }),
    });
  const card = (name: string) => screen.findByRole('region', { name });

  it('touches once, shows only the header until the status comes, and ignores a failed touch', async () => {
    let reply: (a: FakeAnswer) => void = () => undefined;
    bridge.answer('sync_status', () => new Promise<FakeAnswer>((resolve) => (reply = resolve)));
    show();
    expect(await screen.findByRole('heading', { name: 'Sync' })).toBeTruthy();
    expect(screen.queryByRole('region')).toBeNull();
    await act(async () => reply({ ok: answer }));
    expect(await card('Cloud sync')).toBeTruthy();
    expect(bridge.count('sync_touch')).toBe(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('without a relay: the button is off, the badge and the banner say so, the other cards work', async () => {
    answer = status({ relay: 'none' });
    bridge.answer('quick_export', { ok: null });
    show();
    const cloud = await card('Cloud sync');
    expect(within(cloud).getByRole('button', { name: 'Sync now' })).toHaveProperty('disabled', true);
    expect(cloud.textContent).toContain('Not set up');
    expect(cloud.textContent).toContain('Cloud sync will work once the clinic account is connected');
    expect(cloud.textContent).toContain('Not synced yet');
    const quick = await card('Quick sync by flash drive');
    expect(within(quick).getByRole('button', { name: 'Export to the drive' })).toHaveProperty('disabled', false);
    await act(async () => fireEvent.click(within(quick).getByRole('button', { name: 'Export to the drive' })));
    expect(bridge.calls.find((c) => c.command === 'quick_export')?.args).toEqual({
      title: 'Choose the flash drive (or a folder on it)',
    });
  });

  it('spins in the disabled button while the status says busy, and Sync now reports in its card', async () => {
    answer = status({ busy: true });
    const first = show();
    const cloud = await card('Cloud sync');
    const button = within(cloud).getByRole('button', { name: 'Sync now' });
    expect(button).toHaveProperty('disabled', true);
    expect(within(button).getByTestId('spinner')).toBeTruthy();
    first.unmount();

    answer = status({ online: false, failures: 2 });
    bridge.answer('sync_run_now', { error: { code: 'sync_busy', message: 'validation failed: sync_busy' } });
    show();
    const again = await card('Cloud sync');
    expect(again.textContent).toContain('Offline - will retry');
    expect(again.textContent).toContain('No connection right now.');
    const before = bridge.count('sync_status');
    await act(async () => fireEvent.click(within(again).getByRole('button', { name: 'Sync now' })));
    expect(await within(again).findByRole('alert')).toHaveProperty('textContent', 'A sync is already running.');
    await waitFor(() => expect(bridge.count('sync_status')).toBeGreaterThan(before));

    // Pressed by hand and the service not reached: press it again, not "it will try by itself".
    bridge.answer('sync_run_now', { error: { code: 'sync_offline', message: 'sync_offline' } });
    await act(async () => fireEvent.click(within(again).getByRole('button', { name: 'Sync now' })));
    await waitFor(() =>
      expect(within(again).getByRole('alert').textContent).toBe(
        'Could not reach the sync service. Check the internet connection, then press "Sync now" again.',
      ),
    );
  });

  it('names a refusal that waiting cannot mend instead of calling it offline, in both languages', async () => {
    const offline = {
      en: ['Offline - will retry', 'No connection right now.'],
      ar: ['غير متصل', 'لا يوجد اتصال الآن.'],
    };
    const thisDevice = { en: '\u2068Reception\u2069 (this device)', ar: '\u2068Reception\u2069 (هذا الجهاز)' };
    const removed = { en: ' (removed)', ar: ' (أُزيل)' };
    const cases: [string, 'en' | 'ar', string, RegExp][] = [
      [
        'cloud_device_revoked',
        'en',
        'Removed from the clinic',
        /^The clinic's owner removed this computer, so it no longer syncs through the cloud\./,
      ],
      ['cloud_device_revoked', 'ar', 'أُزيل من العيادة', /^أزال مالك العيادة هذا الجهاز، فلم يعد يزامن عبر السحابة\./],
      [
        'cloud_certificate_untrusted',
        'en',
        'Certificate not trusted',
        /^This computer does not trust the cloud server's certificate, so it does not connect/,
      ],
      ['cloud_certificate_untrusted', 'ar', 'الشهادة غير موثوقة', /^لا يثق هذا الجهاز بشهادة الخادم السحابي/],
      [
        'cloud_device_not_introduced',
        'en',
        'Not yet known to the cloud service',
        /^The cloud service does not know this computer yet.*The owner signs in once under Security/,
      ],
      [
        'cloud_device_not_introduced',
        'ar',
        'غير معروف للخدمة السحابية بعد',
        /^لا تعرف الخدمة السحابية هذا الجهاز بعد.*يسجّل المالك الدخول مرة واحدة من قسم الأمان/,
      ],
      [
        'sync_older_copy',
        'en',
        'Now syncing as a new computer',
        /^This computer's data came back from an older copy; it now syncs as a new computer: /,
      ],
      [
        'sync_older_copy',
        'ar',
        'يزامن الآن بوصفه جهازًا جديدًا',
        /^عادت بيانات هذا الجهاز من نسخة أقدم؛ فصار يزامن بوصفه جهازًا جديدًا: /,
      ],
    ];
    for (const [lastError, language, badge, hint] of cases) {
      answer = status({ online: false, failures: 3, lastError, lastRunAt: 5 });
      const shown = show({ language });
      const cloud = await card(language === 'en' ? 'Cloud sync' : 'المزامنة السحابية');
      const label = `${lastError} ${language}`;
      for (const text of offline[language]) expect(cloud.textContent, label).not.toContain(text);
      expect(cloud.querySelector('[data-cloud-state]')?.textContent, label).toBe(badge);
      expect(within(cloud).getByText(hint), label).toBeTruthy();
      // The removed computer's own entry in the device list says so.
      const devices = cloud.querySelector('[data-field="devices"]')?.textContent ?? '';
      const mark = lastError === 'cloud_device_revoked' ? removed[language] : '';
      expect(devices.endsWith(thisDevice[language] + mark), `${label}: ${devices}`).toBe(true);
      shown.unmount();
    }

    // Any other failure is still the connection's, and a success ends the refusal.
    answer = status({ online: false, failures: 1, lastError: 'sync_offline' });
    const failing = show();
    const cloud = await card('Cloud sync');
    expect(cloud.querySelector('[data-cloud-state]')?.textContent).toBe('Offline - will retry');
    expect(cloud.textContent).toContain('No connection right now.');
    failing.unmount();
    answer = status({ lastError: null, lastSuccessAt: 7 });
    show();
    expect((await card('Cloud sync')).querySelector('[data-cloud-state]')?.textContent).toBe('Online');
  });

  it('does not repeat in a red box the refusal its notice already explains', async () => {
    answer = status({ online: false, failures: 3, lastError: 'cloud_certificate_untrusted', lastRunAt: 5 });
    bridge.answer('sync_run_now', {
      error: { code: 'cloud_certificate_untrusted', message: 'cloud_certificate_untrusted' },
    });
    show();
    const cloud = await card('Cloud sync');
    await act(async () => fireEvent.click(within(cloud).getByRole('button', { name: 'Sync now' })));
    await waitFor(() => expect(bridge.count('sync_run_now')).toBe(1));
    await waitFor(() => expect(within(cloud).getByRole('button', { name: 'Sync now' })).toBeTruthy());
    expect(within(cloud).queryByRole('alert')).toBeNull();
    expect(cloud.textContent).not.toContain("The cloud server's certificate is not trusted by this computer.");
    expect(within(cloud).getAllByText(/^This computer does not trust the cloud server's certificate/)).toHaveLength(1);

    // Another failure of the run is still said.
    bridge.answer('sync_run_now', { error: { code: 'cloud_internal', message: 'cloud_internal' } });
    await act(async () => fireEvent.click(within(cloud).getByRole('button', { name: 'Sync now' })));
    await waitFor(() =>
      expect(within(cloud).getByRole('alert').textContent).toBe('The server had a problem. Try again later.'),
    );
  });

  it('tells a computer joined by a sync file that it has not synced through the cloud, from the first screen', async () => {
    // Its start-up run was refused: the service has not met it.
    answer = status({
      online: false,
      failures: 1,
      lastRunAt: Date.UTC(2025, 0, 31, 19, 6),
      lastError: 'cloud_device_not_introduced',
      lastFileImportAt: Date.UTC(2025, 0, 31, 19, 5),
      devices: [
        { id: 'd1', name: 'Reception', isThisDevice: false, status: 'active' },
        { id: 'd2', name: 'Doctor 2', isThisDevice: true, status: 'active' },
      ],
    });
    show({ language: 'ar' });
    const cloud = await card('المزامنة السحابية');
    expect(cloud.textContent).not.toContain('غير متصل');
    expect(cloud.textContent).not.toContain('لا يوجد اتصال الآن');
    expect(cloud.querySelector('[data-cloud-state]')?.textContent).toBe('غير معروف للخدمة السحابية بعد');
    expect(cloud.textContent).toContain('يسجّل المالك الدخول مرة واحدة من قسم الأمان لربطه');
    // It did sync by file: what it lacks is a sync through the cloud.
    expect(cloud.querySelector('[data-field="last-sync"]')?.textContent).toBe('لم تتم المزامنة عبر السحابة بعد');
    expect(bridge.count('sync_run_now')).toBe(0);
  });

  it('shows the last exchange, held-back batches, clock warnings, the conflicts link and the devices', async () => {
    answer = status({
      last: {
        at: Date.UTC(2025, 0, 31, 19, 5),
        channel: 'cloud',
        sent: 1,
        received: 2,
        conflicts: 0,
        duplicates: 0,
        blobsSent: 0,
        blobsReceived: 3,
      },
      quarantined: [{ device: 'Doctor 2', batches: 3, aheadMs: 9000, since: 50 }],
      ownClockAheadMs: 90_000_000,
      clockWarnings: [{ device: 'Doctor 2', aheadMs: 150_000 }],
      counts: { overwritten: 2, schedule: 0, numbers: 0, duplicates: 0 },
      devices: [
        { id: 'd1', name: 'Reception', isThisDevice: true, status: 'active' },
        { id: 'd2', name: null, isThisDevice: false, status: 'active' },
        { id: 'd3', name: 'Old laptop', isThisDevice: false, status: 'revoked' },
      ],
    });
    show();
    const cloud = await card('Cloud sync');
    const text = cloud.textContent ?? '';
    expect(text).toContain(
      'Sent 1 · Received 2 · Conflicts merged 0 · Possible duplicates 0 · Images sent 0, received 3',
    );
    expect(text).toContain('Doctor 2: 3 batches are held back');
    expect(text).toContain("This PC's date is ahead");
    expect(text).toContain('The clock of "Doctor 2" is about 3 minutes ahead.');
    expect(within(cloud).getByRole('link').getAttribute('href')).toBe('/conflicts');
    expect(within(cloud).getByRole('link').textContent).toContain('recently overwritten values 2');
    expect(text).toContain(
      'Devices: \u2068Reception\u2069 (this device) · \u2068?\u2069 · \u2068Old laptop\u2069 (removed)',
    );
  });

  it('offers the owner the clock repair while own stamps run ahead', async () => {
    answer = status({ clockHealth: { hlcAheadMs: 172_800_000, unsyncedFutureEntries: 4, syncedFutureEntries: 0 } });
    bridge.answer('sync_repair_clock', () => {
      answer = status();
      return { ok: { entries: 4, rows: 2, aheadBeforeMs: 172_800_000, aheadAfterMs: 0 } };
    });
    const first = show({ owner: false });
    expect((await card('Cloud sync')).textContent).not.toContain("This PC's date is ahead");
    first.unmount();
    show();
    const cloud = await card('Cloud sync');
    await act(async () =>
      fireEvent.click(within(cloud).getByRole('button', { name: "Repair this computer's clock stamps" })),
    );
    expect(await screen.findByText('Clock stamps repaired. Changes stamped again: 4.')).toBeTruthy();
    await waitFor(() =>
      expect(within(cloud).queryByRole('button', { name: "Repair this computer's clock stamps" })).toBeNull(),
    );
  });

  it('quick import: nothing new, one line per file in order, warnings, and each card guards only itself', async () => {
    const pending = held();
    const replies: (FakeAnswer | (() => Promise<FakeAnswer>))[] = [{ ok: { files: [] } }, pending.answer];
    bridge.answer('quick_import', () => {
      const next = replies.shift()!;
      return typeof next === 'function' ? next() : next;
    });
    show();
    const quick = await card('Quick sync by flash drive');
    const importButton = within(quick).getByRole('button', { name: 'Import from the drive' });
    await act(async () => fireEvent.click(importButton));
    expect(await within(quick).findByText('Nothing new on the drive.')).toBeTruthy();
    expect(screen.queryByText('Sync finished')).toBeNull();

    await act(async () => fireEvent.click(importButton));
    expect(importButton).toHaveProperty('disabled', true);
    expect(within(quick).getByRole('button', { name: 'Export to the drive' })).toHaveProperty('disabled', true);
    const files = await card('Sync files');
    expect(within(files).getByRole('button', { name: 'Import a file' })).toHaveProperty('disabled', false);
    expect(within(await card('Cloud sync')).getByRole('button', { name: 'Sync now' })).toHaveProperty(
      'disabled',
      false,
    );
    await act(async () => emitNative('job-progress', { job: 'sync-import', done: 3, total: 10 }));
    const bar = within(quick).getByRole('progressbar', { name: 'Progress' });
    expect(bar.getAttribute('value')).toBe('3');
    expect(within(files).queryByRole('progressbar')).toBeNull();
    const apply = (changed: number, warnings = [] as { kind: string; device?: string; aheadMs?: number }[]) => ({
      changed,
      conflicts: 0,
      hooks: { duplicates: 0 },
      warnings,
    });
    await act(async () =>
      pending.release({
        ok: {
          files: [
            {
              fileName: 'sync-a.qlsync',
              senderName: 'Reception',
              apply: apply(2, [{ kind: 'clockAhead', device: 'Reception', aheadMs: 89_999 }]),
              blobsReceived: 0,
            },
            {
              fileName: 'sync-b.qlsync',
              senderName: 'Doctor 2',
              apply: { ...apply(1), gaps: ['d9'] },
              blobsReceived: 1,
            },
            { fileName: 'sync-c.qlsync', senderName: null, apply: apply(0), blobsReceived: 0 },
          ],
        },
      }),
    );
    const success = await within(quick).findByText(/^Reception: Changes received: 2/);
    expect(success.textContent!.split('\n')).toEqual([
      'Reception: Changes received: 2. Conflicts merged: 0. Possible duplicates: 0. Images: 0.',
      'Doctor 2: Changes received: 1. Conflicts merged: 0. Possible duplicates: 0. Images: 1.',
      'sync-c.qlsync: Changes received: 0. Conflicts merged: 0. Possible duplicates: 0. Images: 0.',
    ]);
    expect(quick.textContent).toContain('The clock of "Reception" is about 1 minutes ahead.');
    // The file that leaves a gap is named in the card.
    expect(within(quick).getByText(/^Doctor 2: This file does not cover everything before it\./)).toBeTruthy();
    expect(quick.textContent).not.toContain('Reception: This file does not cover');
    expect(await screen.findByText('Sync finished')).toBeTruthy();
  });

  it('files: export summary, a pick of this clinic with its button, another clinic without, and the import result', async () => {
    const picks: FakeAnswer[] = [
      { error: { code: 'sync_file_is_backup', message: 'sync_file_is_backup' } },
      {
        ok: {
          fileName: 'x.qlsync',
          senderName: null,
          rows: 12,
          createdAt: Date.UTC(2025, 0, 31, 19, 5),
          full: true,
          sameOrg: true,
        },
      },
      { ok: { fileName: 'y.qlsync', senderName: 'Elsewhere', rows: 1, createdAt: 0, full: false, sameOrg: false } },
      { ok: { fileName: 'x.qlsync', senderName: 'B', rows: 12, createdAt: 0, full: false, sameOrg: true } },
    ];
    bridge.answer('file_import_pick', () => picks.shift()!);
    bridge.answer('file_export', { ok: { fileName: 'all.qlsync', rows: 40, blobs: 2, bytes: 1, full: true } });
    bridge.answer('file_import_apply', {
      ok: {
        fileName: 'x.qlsync',
        senderName: 'B',
        apply: { changed: 5, conflicts: 1, hooks: { duplicates: 0 }, gaps: ['d9'] },
        blobsReceived: 2,
        blobsMissing: 3,
      },
    });
    show();
    const files = await card('Sync files');
    await act(async () => fireEvent.click(within(files).getByRole('button', { name: 'Export a full file' })));
    expect(await within(files).findByText('Saved all.qlsync: 40 records and 2 images.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'file_export')?.args).toEqual({
      mode: 'full',
      title: 'Save the sync file',
    });

    // A backup picked by mistake is named as one, with the way to Restore.
    await act(async () => fireEvent.click(within(files).getByRole('button', { name: 'Import a file' })));
    expect((await within(files).findByRole('alert')).textContent).toContain(
      'This is a Quillora backup, not a sync file.',
    );
    expect(within(files).getByRole('link', { name: 'Go to Restore' }).getAttribute('href')).toMatch(/\/backup$/);
    await act(async () => fireEvent.click(within(files).getByRole('button', { name: 'Import a file' })));
    expect(await within(files).findByText(/^x\.qlsync from \?: 12 records, made .* \(full file\)\.$/)).toBeTruthy();
    expect(within(files).getByText('Saved all.qlsync: 40 records and 2 images.')).toBeTruthy();
    await act(async () => fireEvent.click(within(files).getByRole('button', { name: 'Import a file' })));
    expect(await within(files).findByRole('alert')).toHaveProperty(
      'textContent',
      'This file belongs to another clinic.',
    );
    expect(within(files).queryByRole('button', { name: 'Import it' })).toBeNull();
    await act(async () => fireEvent.click(within(files).getByRole('button', { name: 'Import a file' })));
    const importIt = await within(files).findByRole('button', { name: 'Import it' });
    importIt.focus();
    await act(async () => fireEvent.click(importIt));
    const result = await within(files).findByText(
      'Changes received: 5. Conflicts merged: 1. Possible duplicates: 0. Images: 2.',
    );
    // The pressed button went with its preview: the focus is on what the import did.
    expect(document.activeElement).toBe(result);
    const box = result.parentElement!;
    expect(box.textContent).toContain('This file does not cover everything before it.');
    expect(box.textContent).toContain('3 images are still missing here');
    expect(within(files).queryByRole('button', { name: 'Import it' })).toBeNull();
  });

  it('shows the automatic sync card to the owner only and saves the whole policy with one change', async () => {
    const first = show({ owner: false });
    await card('Cloud sync');
    expect(screen.queryByRole('region', { name: 'Automatic sync' })).toBeNull();
    first.unmount();

    bridge.answer('sync_policy_save', (args) => {
      answer = status({ policy: args.policy as SyncStatus['policy'] });
      return { ok: answer };
    });
    show();
    const settings = await card('Automatic sync');
    await act(async () =>
      fireEvent.change(within(settings).getByLabelText('Check the cloud every'), { target: { value: '300' } }),
    );
    await act(async () => fireEvent.click(within(settings).getByLabelText('Sync automatically')));
    const saved = bridge.calls.filter((c) => c.command === 'sync_policy_save').map((c) => c.args.policy);
    expect(saved).toEqual([
      { enabled: true, pollSecs: 300, slowPollSecs: 300, slowAfterSecs: 600, debounceSecs: 5, offHoursPollSecs: 900 },
      { enabled: false, pollSecs: 300, slowPollSecs: 300, slowAfterSecs: 600, debounceSecs: 5, offHoursPollSecs: 900 },
    ]);
    await waitFor(() => expect(within(settings).getByLabelText('Sync automatically')).toHaveProperty('checked', false));

    bridge.answer('sync_policy_save', { error: { code: 'owner_only', message: 'only the owner can do this' } });
    await act(async () => fireEvent.click(within(settings).getByLabelText('Sync automatically')));
    expect(await within(settings).findByRole('alert')).toHaveProperty(
      'textContent',
      'Only the clinic owner can do this.',
    );
  });

  it('hides the history while it is empty, then lists runs with their channels and a failed run translated', async () => {
    const first = show();
    await card('Cloud sync');
    await waitFor(() => expect(bridge.count('sync_runs')).toBe(1));
    expect(bridge.calls.find((c) => c.command === 'sync_runs')?.args).toEqual({ limit: 15 });
    expect(screen.queryByRole('region', { name: 'Recent syncs' })).toBeNull();
    first.unmount();

    runs = [
      run({ id: 'a', channel: 'file_export', sent: 9, blobsSent: 1 }),
      run({ id: 'b', status: 'failed', error: 'sync_corrupt' }),
      run({ id: 'c', status: 'failed', error: 'disk_gone', channel: 'cloud' }),
    ];
    show();
    const history = await card('Recent syncs');
    const rows = within(history)
      .getAllByRole('row')
      .slice(1)
      .map((row) => row.textContent);
    expect(rows[0]).toContain('File export');
    expect(rows[0]).toContain(
      'Sent 9 · Received 4 · Conflicts merged 0 · Possible duplicates 0 · Images sent 1, received 0',
    );
    expect(rows[1]).toContain('File import');
    expect(rows[1]).toContain('The sync data is damaged or was made with another clinic key.');
    expect(rows[2]).toContain('Cloud');
    expect(rows[2]).toContain('disk_gone');
  });

  it('reads the status again on a sync-status event, in Arabic too', async () => {
    show({ language: 'ar' });
    const cloud = await card('المزامنة السحابية');
    const before = bridge.count('sync_status');
    answer = status({ lastSuccessAt: Date.UTC(2025, 0, 31, 19, 5) });
    await act(async () => emitNative('sync-status', null));
    await waitFor(() => expect(cloud.textContent).toContain('آخر مزامنة'));
    expect(bridge.count('sync_status')).toBeGreaterThan(before);
  });

  // A computer restored from its own backup cannot sync until the cloud knows
  // its new identity: the screen says why and what to do, until a sync goes through.
  it('tells a restored computer why it does not sync and leads it back, in both languages', async () => {
    const restoredFrom = { deviceId: 'd-before', at: 1, numbering: true, connected: false };
    const stuck = { ...status({ lastError: 'cloud_device_not_introduced', online: false }), restoredFrom };
    for (const [language, title, connect, takeOver] of [
      [
        'en',
        'This computer was restored from a backup and now has a new identity',
        'Open Settings',
        'Open File numbers',
      ],
      ['ar', 'استُعيد هذا الجهاز من نسخة احتياطية وصارت له هوية جديدة', 'فتح الإعدادات', 'فتح أرقام الملفات'],
    ] as const) {
      answer = stuck as SyncStatus;
      const view = show({ language });
      const notice = await screen.findByRole('region', { name: title });
      expect(within(notice).getByRole('link', { name: connect }).getAttribute('href')).toContain('/settings');
      expect(within(notice).getByRole('link', { name: takeOver }).getAttribute('href')).toContain('/issuer');
      view.unmount();
    }
    // Renewed by a sync that found its data an older copy: the same steps, and why.
    for (const [language, title, why] of [
      [
        'en',
        'This computer came back from an older copy and now has a new identity',
        /^This computer's data came back from an older copy; it now syncs as a new computer: /,
      ],
      ['ar', 'عاد هذا الجهاز من نسخة أقدم وصارت له هوية جديدة', /^عادت بيانات هذا الجهاز من نسخة أقدم؛ /],
    ] as const) {
      answer = { ...stuck, restoredFrom: { ...restoredFrom, copied: true } } as SyncStatus;
      const view = show({ language });
      const notice = await screen.findByRole('region', { name: title });
      expect(within(notice).getByText(why)).toBeTruthy();
      expect(within(notice).getAllByRole('link')).toHaveLength(2);
      view.unmount();
    }
    // Synced and numbering again: nothing left to say.
    answer = { ...status(), restoredFrom: { ...restoredFrom, numbering: false, connected: true } } as SyncStatus;
    show();
    expect(await card('Cloud sync')).toBeTruthy();
    expect(screen.queryByRole('region', { name: /restored from a backup/ })).toBeNull();
  });
});
