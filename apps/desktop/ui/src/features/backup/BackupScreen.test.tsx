import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { installFakeBridge, whileDisabled, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { emitNative } from '../../test/setup';
import { BackupScreen } from './BackupScreen';
import { backupOverview } from './backup_fixtures';
import type { BackupOverview } from './overview';

// 31 January 2025, 19:05 UTC: 21:05 in Cairo.
const SUCCESS_AT = Date.UTC(2025, 0, 31, 19, 5);

const overview = backupOverview;

function InRouter() {
  const router = createRouter({
    routeTree: createRootRoute({ component: BackupScreen }),
    history: createMemoryHistory({ initialEntries: ['/backup'] }),
  });
  return <RouterProvider router={router} />;
}

describe('kept-copies labels', () => {
  const ar = initTranslations('ar').t;
  // Arabic counts: 3 to 10 take the plural, 11 to 99 the singular in the accusative.
  it.each([
    ['keepDaily', 1, 'احتفظ بآخر 1 يوم (نسخة لكل يوم)'],
    ['keepDaily', 2, 'احتفظ بآخر يومين (نسخة لكل يوم)'],
    ['keepDaily', 7, 'احتفظ بآخر 7 أيام (نسخة لكل يوم)'],
    ['keepDaily', 14, 'احتفظ بآخر 14 يومًا (نسخة لكل يوم)'],
    ['keepDaily', 100, 'احتفظ بآخر 100 يوم (نسخة لكل يوم)'],
    ['keepWeekly', 4, 'احتفظ بآخر 4 أسابيع (نسخة لكل أسبوع)'],
    ['keepWeekly', 12, 'احتفظ بآخر 12 أسبوعًا (نسخة لكل أسبوع)'],
  ])('%s with %d reads in its plural form', (key, count, text) => {
    expect(ar(`backup.schedule.${key}`, { count, n: String(count) })).toBe(text);
  });
  it('says one day in English', () => {
    expect(initTranslations('en').t('backup.schedule.keepDaily', { count: 1, n: '1' })).toBe(
      'Keep the last 1 day (one per day)',
    );
  });
});

describe('backup screen', () => {
  let bridge: FakeBridge;
  let answer: BackupOverview;
  beforeEach(() => {
    bridge = installFakeBridge();
    answer = overview();
    bridge.answer('backup_overview', () => ({ ok: answer }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (options: { owner?: boolean; language?: 'ar' | 'en'; digits?: 'latn' | 'arab' } = {}) =>
    renderScreen(<InRouter />, {
      language: options.language ?? 'en',
      session: testSession({ isOwner: options.owner ?? true }),
      bootstrap: testBootstrap({ digits: options.digits ?? 'latn' }),
    });
  const statusCard = async () => screen.findByRole('region', { name: 'Backup' });

  it('tells what it knows of the last backup and warns as the overview says', async () => {
    const cases: [name: string, change: Partial<BackupOverview>, texts: string[]][] = [
      ['a device without a backup', {}, ['No backup has been made yet.']],
      [
        'an old install without a backup',
        { warn: true },
        ['No backup has been made yet. Back up now and set up the daily backup.'],
      ],
      [
        'an old last success',
        { warn: true, status: { ...overview().status, lastSuccessAt: SUCCESS_AT } },
        ['Last successful backup:', 'There has been no successful backup for more than 3 days.'],
      ],
      [
        'a removed drive',
        { folderAvailable: false, folder: '/media/usb/backups' },
        ['The backup folder is not available (is the USB drive plugged in?): \u2068/media/usb/backups\u2069.'],
      ],
      [
        'a stored internal failure',
        { status: { ...overview().status, lastError: 'internal' } },
        ['Reference: internal'],
      ],
      ['a stored code without a text', { status: { ...overview().status, lastError: 'disk_gone' } }, ['disk_gone']],
    ];
    for (const [name, change, texts] of cases) {
      answer = overview(change);
      const { unmount } = show();
      const card = await statusCard();
      for (const text of texts) expect(card.textContent, name).toContain(text);
      unmount();
    }
  });

  it('shows the last success in the clinic time and digits', async () => {
    answer = overview({ status: { ...overview().status, lastSuccessAt: SUCCESS_AT } });
    show({ language: 'ar', digits: 'arab' });
    const card = await screen.findByRole('region', { name: 'النسخ الاحتياطي' });
    expect(card.textContent).toContain('آخر نسخة احتياطية ناجحة');
    expect(card.textContent).toContain('٩');
    expect(card.textContent).not.toMatch(/[0-9]/);
  });

  it('backs up now, shows a refusal in the card and reads the overview again', async () => {
    bridge.answer('backup_run_now', { error: { code: 'backup_busy', message: 'validation failed: backup_busy' } });
    show();
    const card = await statusCard();
    const before = bridge.count('backup_overview');
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Back up now' })));
    expect(await within(card).findByRole('alert')).toHaveProperty('textContent', 'A backup is already running.');
    await waitFor(() => expect(bridge.count('backup_overview')).toBeGreaterThan(before));
    expect(within(card).getByRole('button', { name: 'Back up now' })).toHaveProperty('disabled', false);
  });

  it('reads the overview again when a backup ends elsewhere', async () => {
    show();
    await statusCard();
    const before = bridge.count('backup_overview');
    answer = overview({ status: { ...overview().status, lastSuccessAt: SUCCESS_AT } });
    await act(async () => emitNative('backup-status', null));
    await waitFor(() =>
      expect(screen.getByRole('region', { name: 'Backup' }).textContent).toContain('Last successful backup:'),
    );
    expect(bridge.count('backup_overview')).toBeGreaterThan(before);
  });

  it('saves a copy: a cancel says nothing, a saved file says so, the overview stays', async () => {
    const answers = [null, { sizeBytes: 10 }];
    bridge.answer('backup_save_as', () => ({ ok: answers.shift() }));
    show();
    await statusCard();
    const fetched = bridge.count('backup_overview');
    const button = screen.getByRole('button', { name: 'Save a backup file…' });
    await act(async () => fireEvent.click(button));
    expect(screen.queryByText('Backup saved')).toBeNull();
    await act(async () => fireEvent.click(button));
    expect(await screen.findByText('Backup saved')).toBeTruthy();
    expect(bridge.calls.filter((c) => c.command === 'backup_save_as').map((c) => c.args)).toEqual([
      { title: 'Save backup' },
      { title: 'Save backup' },
    ]);
    expect(bridge.count('backup_overview')).toBe(fetched);
  });

  it.each([
    ['Back up now', 'backup_run_now', { ok: { sizeBytes: 10 } }],
    ['Back up now', 'backup_run_now', { error: { code: 'backup_busy', message: 'validation failed: backup_busy' } }],
    ['Save a backup file…', 'backup_save_as', { ok: { sizeBytes: 10 } }],
    ['Save a backup file…', 'backup_save_as', { error: { code: 'internal', message: 'A1B2C3' } }],
  ] as const)('gives “%s” its focus back once %s answers %j', async (name, command, reply) => {
    bridge.answer(command, whileDisabled(reply));
    show();
    await statusCard();
    const button = screen.getByRole('button', { name });
    button.focus();
    await act(async () => fireEvent.click(button));
    await waitFor(() => expect(bridge.count(command)).toBe(1));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name })));
  });

  it('shows the automatic backup card to the owner only', async () => {
    const { unmount } = show({ owner: false });
    await statusCard();
    expect(screen.getByRole('region', { name: 'Save a copy' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Automatic backup' })).toBeNull();
    unmount();
    show();
    expect(await screen.findByRole('region', { name: 'Automatic backup' })).toBeTruthy();
  });

  it('sends the working copy as edited, an emptied number as 0', async () => {
    bridge.answer('backup_config_save', (args) => {
      const config = args.config as BackupOverview['config'];
      if (config.keepDaily === 0)
        return { error: { code: 'invalid_backup_settings', message: 'validation failed: invalid_backup_settings' } };
      answer = overview({ config });
      return { ok: answer };
    });
    show();
    const card = await screen.findByRole('region', { name: 'Automatic backup' });
    const time = await within(card).findByLabelText('Time of day');
    expect((time as HTMLSelectElement).options).toHaveLength(48);
    fireEvent.change(time, { target: { value: '390' } });
    const before = bridge.count('backup_overview');
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Save' })));
    expect(await screen.findByText('Saved')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'backup_config_save')?.args).toEqual({
      config: { enabled: true, folder: null, mode: 'time', timeMin: 390, keepDaily: 7, keepWeekly: 4 },
    });
    await waitFor(() => expect(bridge.count('backup_overview')).toBeGreaterThan(before));

    // The label names the number kept, in the clinic's digits; the field reads any digits.
    const keepDaily = within(card).getByLabelText('Keep the last 7 days (one per day)');
    expect(keepDaily.getAttribute('dir')).toBe('ltr');
    fireEvent.change(keepDaily, { target: { value: '١٤' } });
    expect(within(card).getByLabelText('Keep the last 14 days (one per day)')).toBe(keepDaily);
    fireEvent.change(keepDaily, { target: { value: '' } });
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Save' })));
    expect(await within(card).findByRole('alert')).toHaveProperty(
      'textContent',
      'These backup settings are not valid.',
    );
    fireEvent.change(within(card).getByLabelText('When'), { target: { value: 'onClose' } });
    expect(within(card).queryByLabelText('Time of day')).toBeNull();
  });

  it('follows the fetched folder with its badges and the default-folder button', async () => {
    bridge.answer('backup_pick_folder', () => {
      answer = overview({ config: { ...answer.config, folder: '/media/usb' }, folder: '/media/usb' });
      return { ok: answer };
    });
    bridge.answer('backup_reset_folder', () => {
      answer = overview();
      return { ok: answer };
    });
    show();
    const card = await screen.findByRole('region', { name: 'Automatic backup' });
    await within(card).findByText('Default folder on this PC');
    expect(within(card).queryByRole('button', { name: 'Use the default folder' })).toBeNull();
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Choose folder…' })));
    expect(await within(card).findByText('Chosen folder')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'backup_pick_folder')?.args).toEqual({
      title: 'Choose the backup folder',
    });
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Use the default folder' })));
    expect(await within(card).findByText('Default folder on this PC')).toBeTruthy();
  });
});
