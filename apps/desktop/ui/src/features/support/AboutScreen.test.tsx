import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { AboutScreen } from './AboutScreen';
import { AVAILABLE, updateStatus } from './support_fixtures';
import type { UpdateStatus } from './update_status';

// 31 January 2025, 19:05 UTC: 21:05 in Cairo.
const CHECKED_AT = Date.UTC(2025, 0, 31, 19, 5);
const OFFLINE = 'Could not reach the update server. Check the internet connection.';
const SIGNATURE =
  'The update was refused: its signature does not match, so it may not come from Quillora. Nothing was installed. Try again later, and tell support if this keeps happening.';
const UP_TO_DATE = 'You have the latest version.';

describe('about page', () => {
  let bridge: FakeBridge;
  let status: UpdateStatus;
  beforeEach(() => {
    bridge = installFakeBridge();
    status = updateStatus();
    bridge.answer('update_status', () => ({ ok: status }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (language: 'ar' | 'en' = 'en') => renderScreen(<AboutScreen />, { language });
  const updates = () => screen.getByRole('region', { name: 'About & updates' });
  const diagnostics = () => screen.getByRole('region', { name: 'Diagnostics' });

  it('shows the version left to right and the last check, "Never" for none', async () => {
    const cases: [lastCheckMs: number | null, text: RegExp][] = [
      [null, /^Never$/],
      [0, /^Never$/],
      [CHECKED_AT, /2025/],
    ];
    for (const [lastCheckMs, text] of cases) {
      status = updateStatus({ lastCheckMs });
      const view = show();
      await waitFor(() => expect(screen.getByTestId('current-version').textContent).toBe('1.4.0'));
      expect(screen.getByTestId('current-version').querySelector('[dir="ltr"]')).toBeTruthy();
      expect(screen.getByTestId('last-check').textContent).toMatch(text);
      view.unmount();
    }
  });

  it('disables the check where updates are not set up', async () => {
    status = updateStatus({ configured: false });
    show();
    expect(await screen.findByText('Updates are not set up in this build.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('says after a check that a copy outside an installation cannot install the update', async () => {
    const said =
      'This copy of Quillora was not installed with its installer, so it cannot install updates. Install Quillora to get them.';
    status = updateStatus({ installed: null });
    bridge.answer('update_check', {
      ok: updateStatus({ lastCheckMs: CHECKED_AT, available: AVAILABLE, installed: false }),
    });
    show();
    const check = await screen.findByRole('button', { name: 'Check for updates' });
    expect(updates().textContent).not.toContain(said);
    fireEvent.click(check);
    expect(await within(updates()).findByText(said)).toBeTruthy();
    expect(updates().textContent).toContain('Version 1.5.0 is available');
  });

  it('tells the outcome of a check and puts its answer in the cache', async () => {
    const cases: [name: string, answer: Partial<UpdateStatus>, message: string | null, beside: string | null][] = [
      ['no update, no error', { lastCheckMs: CHECKED_AT }, UP_TO_DATE, null],
      ['no update, any error text', { lastError: 'tls handshake: certificate expired' }, OFFLINE, null],
      ['no update, error text "ok"', { lastError: 'ok' }, OFFLINE, null],
      ['no update, a release that does not verify', { lastError: 'update_signature' }, SIGNATURE, null],
      ['an update', { available: AVAILABLE, lastError: 'stale' }, null, 'Version 1.5.0 is available'],
    ];
    for (const [name, change, message, beside] of cases) {
      status = updateStatus();
      const answer = updateStatus({ lastCheckMs: CHECKED_AT, ...change });
      bridge.answer('update_check', { ok: answer });
      const view = show();
      fireEvent.click(await screen.findByRole('button', { name: 'Check for updates' }));
      await waitFor(() => expect(view.client.getQueryData(['update-status']), name).toEqual(answer));
      await waitFor(() => expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy());
      const texts = updates().textContent ?? '';
      for (const text of [OFFLINE, SIGNATURE, UP_TO_DATE]) {
        if (text === message) expect(texts, name).toContain(text);
        else expect(texts, name).not.toContain(text);
      }
      if (beside) expect(texts, name).toContain(beside);
      expect(screen.getByTestId('last-check').textContent, name).not.toBe('Never');
      view.unmount();
    }
  });

  it('labels a running check and shows nothing when it is refused', async () => {
    let refuse: () => void = () => undefined;
    bridge.answer(
      'update_check',
      () => new Promise((done) => (refuse = () => done({ error: { code: 'internal', message: 'x' } }))),
    );
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Check for updates' }));
    const running = await screen.findByRole('button', { name: 'Checking...' });
    expect((running as HTMLButtonElement).disabled).toBe(true);
    refuse();
    const again = await screen.findByRole('button', { name: 'Check for updates' });
    expect((again as HTMLButtonElement).disabled).toBe(false);
    expect(updates().textContent).not.toContain(OFFLINE);
    expect(updates().textContent).not.toContain(UP_TO_DATE);
  });

  it('opens the preview, left to right, with "…" until the report is read', async () => {
    let deliver: () => void = () => undefined;
    bridge.answer(
      'diag_preview',
      () => new Promise((done) => (deliver = () => done({ ok: '{\n  "version": "1.4.0"\n}' }))),
    );
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'What the report contains' }));
    const block = await screen.findByTestId('diagnostics-preview');
    expect(block.getAttribute('dir')).toBe('ltr');
    expect(block.textContent).toBe('…');
    deliver();
    await waitFor(() =>
      expect(screen.getByTestId('diagnostics-preview').textContent).toBe('{\n  "version": "1.4.0"\n}'),
    );
    fireEvent.click(screen.getByRole('button', { name: 'What the report contains' }));
    expect(screen.queryByTestId('diagnostics-preview')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'What the report contains' }));
    expect(screen.getByTestId('diagnostics-preview').textContent).toBe('{\n  "version": "1.4.0"\n}');
    await waitFor(() => expect(bridge.count('diag_preview')).toBe(2));
  });

  it('names the button that sends the report under the four buttons', async () => {
    show();
    expect(await screen.findByText('Nothing is sent unless you press "Send the report to support".')).toBeTruthy();
  });

  it('saves with the translated title and sends, with the failure lead-in and the error text', async () => {
    const lead = 'The report could not be sent. Save it as a file and send it by e-mail or WhatsApp.';
    const cases: [
      name: string,
      command: string,
      button: string,
      answer: object,
      text: string | null,
      tone: string | null,
    ][] = [
      ['saved', 'diag_save', 'Save the report as a file', { ok: true }, 'The report was saved.', 'success'],
      ['save dialog closed', 'diag_save', 'Save the report as a file', { ok: false }, null, null],
      [
        'save failed',
        'diag_save',
        'Save the report as a file',
        { error: { code: 'internal', message: 'E42' } },
        `${lead} Something went wrong and the action did not finish. Your data is safe. Try again; if it keeps happening, send a diagnostic report (About & updates, Diagnostics). Reference: E42`,
        'danger',
      ],
      ['sent', 'diag_send', 'Send the report to support', { ok: null }, 'The report was sent. Thank you.', 'success'],
      [
        'sent from a computer the service does not know',
        'diag_send',
        'Send the report to support',
        { error: { code: 'cloud_unknown_device', message: 'cloud_unknown_device' } },
        `The report could not be sent. This computer is not registered with the cloud service, so it cannot send from here. Save the report as a file and send it by e-mail.`,
        'danger',
      ],
      [
        'send without a text for the code',
        'diag_send',
        'Send the report to support',
        { error: { code: 'no_such_code', message: 'E7' } },
        `${lead} Something went wrong and the action did not finish. Your data is safe. Try again. E7`,
        'danger',
      ],
    ];
    for (const [name, command, label, answer, text, tone] of cases) {
      bridge.answer('diag_save', { ok: true });
      const view = show();
      // An earlier result is cleared when the next call starts.
      fireEvent.click(await screen.findByRole('button', { name: 'Save the report as a file' }));
      await screen.findByText('The report was saved.');
      bridge.answer(command, answer as never);
      fireEvent.click(screen.getByRole('button', { name: label }));
      await waitFor(() => expect(bridge.count(command), name).toBe(command === 'diag_save' ? 2 : 1));
      await waitFor(() =>
        expect((screen.getByRole('button', { name: 'Save the report as a file' }) as HTMLButtonElement).disabled).toBe(
          false,
        ),
      );
      const result = screen.queryByTestId('diagnostics-result');
      if (text === null) expect(result, name).toBeNull();
      else {
        expect(result?.textContent, name).toBe(text);
        expect(result?.querySelector(`[data-tone="${tone}"]`), name).toBeTruthy();
      }
      view.unmount();
      bridge.calls.length = 0;
    }
  });

  it('passes the Arabic save title in Arabic and keeps one save or send at a time', async () => {
    let finish: () => void = () => undefined;
    bridge.answer('diag_save', () => new Promise((done) => (finish = () => done({ ok: true }))));
    show('ar');
    fireEvent.click(await screen.findByRole('button', { name: 'حفظ التقرير في ملف' }));
    await waitFor(() =>
      expect(bridge.calls.find((call) => call.command === 'diag_save')?.args).toEqual({ title: 'حفظ التقرير في ملف' }),
    );
    const region = screen.getByRole('region', { name: 'التشخيص' });
    expect(
      (within(region).getByRole('button', { name: 'إرسال التقرير إلى الدعم' }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect((within(region).getByRole('button', { name: 'محتوى التقرير' }) as HTMLButtonElement).disabled).toBe(false);
    finish();
    expect(await screen.findByText('حُفظ التقرير.')).toBeTruthy();
  });

  it('opens the log folder and shows nothing either way', async () => {
    for (const answer of [{ ok: null }, { error: { code: 'internal', message: 'x' } }]) {
      bridge.answer('diag_open_logs', answer);
      const view = show();
      fireEvent.click(await screen.findByRole('button', { name: 'Show the log folder' }));
      await waitFor(() => expect(bridge.count('diag_open_logs')).toBeGreaterThan(0));
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(within(diagnostics()).queryByTestId('diagnostics-result')).toBeNull();
      view.unmount();
    }
  });
});
