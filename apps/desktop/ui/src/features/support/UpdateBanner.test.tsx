import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { AVAILABLE, updateStatus } from './support_fixtures';
import { UpdateBanner } from './UpdateBanner';
import type { UpdateStatus } from './update_status';

describe('update banner', () => {
  let bridge: FakeBridge;
  let status: UpdateStatus;
  beforeEach(() => {
    bridge = installFakeBridge();
    status = updateStatus();
    bridge.answer('update_status', () => ({ ok: status }));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = (language: 'ar' | 'en' = 'en', onHome = true) =>
    renderScreen(<UpdateBanner onHome={onHome} />, { language });
  const button = (name: string) => screen.findByRole('button', { name });

  it('shows the first state that applies', async () => {
    const cases: [
      name: string,
      language: 'ar' | 'en',
      change: Partial<UpdateStatus>,
      texts: string[],
      absent: string[],
    ][] = [
      [
        'an applied update over an available one',
        'en',
        { justUpdated: '1.4.0', available: AVAILABLE },
        ['Quillora was updated to version 1.4.0.', 'Dismiss'],
        ['Version 1.5.0 is available'],
      ],
      [
        'an available update',
        'en',
        { available: AVAILABLE },
        ['Version 1.5.0 is available', "What's new", 'Install when I close Quillora', 'Install now', 'Not now'],
        [],
      ],
      [
        'a scheduled install',
        'en',
        { available: AVAILABLE, scheduledOnClose: true },
        ['The update will be installed when you close Quillora.', 'Cancel'],
        ['Install now'],
      ],
      ['English notes missing in English', 'en', { available: { ...AVAILABLE, notesEn: '' } }, ['بحث أسرع'], []],
      ['Arabic notes missing in Arabic', 'ar', { available: { ...AVAILABLE, notesAr: '' } }, ['Faster search'], []],
      ['Arabic notes in Arabic', 'ar', { available: AVAILABLE }, ['بحث أسرع', 'ما الجديد'], ['Faster search']],
      [
        'both notes empty',
        'en',
        { available: { ...AVAILABLE, notesEn: '', notesAr: '' } },
        ['Version 1.5.0 is available'],
        ["What's new"],
      ],
    ];
    for (const [name, language, change, texts, absent] of cases) {
      status = updateStatus(change);
      const view = show(language);
      await waitFor(() => expect(screen.getByTestId('update-banner'), name).toBeTruthy());
      for (const text of texts) expect(screen.getByTestId('update-banner').textContent, name).toContain(text);
      for (const text of absent) expect(screen.getByTestId('update-banner').textContent, name).not.toContain(text);
      view.unmount();
    }
  });

  it('shows nothing on any screen for a copy that is not installed, though an update is out', async () => {
    status = updateStatus({ available: AVAILABLE, installed: false });
    show('ar');
    await waitFor(() => expect(bridge.count('update_status')).toBe(1));
    await act(async () => undefined);
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('says a refused install outside an installation is no failure to retry, without the install buttons', async () => {
    const texts = {
      en: {
        now: 'Install now',
        said: 'This copy of Quillora was not installed with its installer, so it cannot install updates. Install Quillora to get them.',
        hide: 'Hide this notice',
        later: 'Try again later',
      },
      ar: {
        now: 'التثبيت الآن',
        said: 'نسخة Quillora هذه لم تُثبَّت ببرنامج التثبيت، فلا يمكنها تثبيت التحديثات. ثبّت Quillora لتصلك.',
        hide: 'إخفاء هذا التنبيه',
        later: 'حاول مرة أخرى لاحقًا',
      },
    };
    for (const language of ['en', 'ar'] as const) {
      const text = texts[language];
      // The status learns it only from the refusal (no check said so first).
      status = updateStatus({ available: AVAILABLE, installed: null });
      bridge.answer('update_install_now', () => {
        status = { ...status, installed: false };
        return { error: { code: 'update_not_installed', message: 'update_not_installed' } };
      });
      const asked = bridge.count('update_status');
      const view = show(language);
      fireEvent.click(await button(text.now));
      fireEvent.click(await button(text.now));
      const said = await screen.findByText(text.said);
      await waitFor(() => expect(document.activeElement, language).toBe(said));
      const banner = screen.getByTestId('update-banner');
      expect(banner.textContent).not.toContain(text.later);
      expect(
        within(banner)
          .getAllByRole('button')
          .map((b) => b.textContent),
      ).toEqual([text.hide]);
      // The status asked again says so too, and the notice stays until hidden.
      await waitFor(() => expect(bridge.count('update_status')).toBe(asked + 2));
      expect(screen.getByText(text.said)).toBeTruthy();
      fireEvent.click(await button(text.hide));
      expect(screen.queryByTestId('update-banner')).toBeNull();
      view.unmount();
    }
  });

  it('shows nothing without an update or before the status is loaded', async () => {
    bridge.answer('update_status', () => new Promise(() => undefined));
    const pending = show();
    expect(pending.container.querySelector('[data-testid="update-banner"]')).toBeNull();
    pending.unmount();
    bridge.answer('update_status', () => ({ ok: status }));
    show();
    await waitFor(() => expect(bridge.count('update_status')).toBe(2));
    await act(async () => undefined);
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('keeps the notes line breaks', async () => {
    status = updateStatus({ available: AVAILABLE });
    show();
    expect((await screen.findByTestId('update-notes')).textContent).toBe('Faster search\nNew receipts');
  });

  it('acknowledges an applied update and then shows the available one', async () => {
    status = updateStatus({ justUpdated: '1.4.0', available: AVAILABLE });
    bridge.answer('update_ack_updated', () => {
      status = { ...status, justUpdated: null };
      return { ok: null };
    });
    show();
    fireEvent.click(await button('Dismiss'));
    expect(await screen.findByText('Version 1.5.0 is available')).toBeTruthy();
    expect(bridge.count('update_ack_updated')).toBe(1);
  });

  it('schedules the install at the close and cancels it', async () => {
    status = updateStatus({ available: AVAILABLE });
    bridge.answer('update_schedule', (args) => {
      status = { ...status, scheduledOnClose: args.onClose === true };
      return { ok: null };
    });
    show();
    fireEvent.click(await button('Install when I close Quillora'));
    expect(await screen.findByText('The update will be installed when you close Quillora.')).toBeTruthy();
    fireEvent.click(await button('Cancel'));
    expect(await button('Install when I close Quillora')).toBeTruthy();
    expect(bridge.calls.filter((call) => call.command === 'update_schedule').map((call) => call.args)).toEqual([
      { onClose: true },
      { onClose: false },
    ]);
  });

  it('stays hidden after "Not now" through polls, and shows again when mounted anew', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    status = updateStatus({ available: AVAILABLE });
    const view = show();
    fireEvent.click(await button('Not now'));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5 * 300_000);
    });
    expect(bridge.count('update_status')).toBeGreaterThan(1);
    expect(screen.queryByTestId('update-banner')).toBeNull();
    view.unmount();
    show();
    expect(await screen.findByText('Version 1.5.0 is available')).toBeTruthy();
  });

  it('closes only the confirmation on its "Not now"', async () => {
    status = updateStatus({ available: AVAILABLE });
    show();
    fireEvent.click(await button('Install now'));
    expect(screen.getByText('Install the update now?')).toBeTruthy();
    // The confirmation's first button takes the focus of the one that opened it.
    await waitFor(() =>
      expect(document.activeElement).toBe(
        within(screen.getByRole('group', { name: 'Install the update now?' })).getAllByRole('button')[0],
      ),
    );
    expect(screen.queryByRole('button', { name: 'Install when I close Quillora' })).toBeNull();
    const notNow = screen.getAllByRole('button', { name: 'Not now' });
    expect(notNow).toHaveLength(1);
    fireEvent.click(notNow[0]!);
    expect(screen.queryByText('Install the update now?')).toBeNull();
    expect(await button('Install when I close Quillora')).toBeTruthy();
    expect(screen.getByText('Version 1.5.0 is available')).toBeTruthy();
    expect(bridge.count('update_install_now')).toBe(0);
  });

  it('waits during an install and shows the failure after any rejection', async () => {
    const codes = ['update_failed', 'update_busy', 'internal', 'no_such_code'];
    for (const code of codes) {
      status = updateStatus({ available: AVAILABLE });
      let reject: () => void = () => undefined;
      bridge.answer(
        'update_install_now',
        () => new Promise((done) => (reject = () => done({ error: { code, message: 'x' } }))),
      );
      const view = show();
      fireEvent.click(await button('Install now'));
      fireEvent.click(await button('Install now'));
      expect(await screen.findByText('Making a backup before the update...')).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Install now' }), code).toBeNull();
      reject();
      const failure = await screen.findByText(
        'The update could not be installed. Your data was not changed. Try again later.',
      );
      await waitFor(() => expect(document.activeElement, code).toBe(failure));
      expect(screen.queryByText('Making a backup before the update...')).toBeNull();
      expect(screen.getByRole('button', { name: 'Install when I close Quillora' })).toBeTruthy();
      expect(screen.queryByText(code)).toBeNull();
      view.unmount();
    }
  });

  it('says a refused signature in its own words, in both languages', async () => {
    const texts = {
      en: [
        'Install now',
        'The update was refused: its signature does not match, so it may not come from Quillora. Nothing was installed. Try again later, and tell support if this keeps happening.',
      ],
      ar: [
        'التثبيت الآن',
        'رُفض التحديث: توقيعه غير مطابق، فقد لا يكون صادرًا من Quillora. لم يُثبَّت شيء. حاول مرة أخرى لاحقًا، وأبلغ الدعم إن تكرر ذلك.',
      ],
    };
    bridge.answer('update_install_now', { error: { code: 'update_signature', message: 'update_signature' } });
    for (const language of ['en', 'ar'] as const) {
      const [install, refused] = texts[language];
      status = updateStatus({ available: AVAILABLE });
      const view = show(language);
      fireEvent.click(await button(install));
      fireEvent.click(await button(install));
      const failure = await screen.findByText(refused);
      await waitFor(() => expect(document.activeElement).toBe(failure));
      view.unmount();
    }
  });

  it('tells of an applied update on the home screen only, and the other notices elsewhere', async () => {
    status = updateStatus({ justUpdated: '1.4.0', available: AVAILABLE });
    const elsewhere = show('en', false);
    expect(await screen.findByText('Version 1.5.0 is available')).toBeTruthy();
    expect(screen.queryByText('Quillora was updated to version 1.4.0.')).toBeNull();
    elsewhere.unmount();
    show('en', true);
    expect(await screen.findByText('Quillora was updated to version 1.4.0.')).toBeTruthy();
  });

  it('keeps the waiting line after a successful answer', async () => {
    status = updateStatus({ available: AVAILABLE });
    bridge.answer('update_install_now', () => ({ ok: null }));
    show();
    fireEvent.click(await button('Install now'));
    fireEvent.click(await button('Install now'));
    await waitFor(() => expect(bridge.count('update_install_now')).toBe(1));
    await act(async () => undefined);
    expect(screen.getByText('Making a backup before the update...')).toBeTruthy();
  });
});
