import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { canConfirm, drawGroup, RecoverySheetScreen } from './RecoverySheetScreen';

const CODE = 'K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV';
const SHEET = {
  orgId: 'org-1',
  orgNameAr: 'عيادة النور',
  orgNameEn: 'Al Noor Clinic',
  recoveryCode: CODE,
  createdAt: Date.UTC(2024, 4, 14, 9),
};
const PENDING = testBootstrap({ setupState: 'recoveryPending', session: testSession() });

async function openSheet(language: 'ar' | 'en' = 'en') {
  const result = renderScreen(<RecoverySheetScreen />, { language, bootstrap: PENDING, session: testSession() });
  await screen.findByTestId('recovery-sheet');
  return result;
}

async function acknowledge() {
  await act(async () => fireEvent.click(screen.getByRole('checkbox')));
}

const confirmField = () => screen.getByLabelText(/^(Type group|اكتب المجموعة)/) as HTMLInputElement;
const confirmButton = () => screen.getByRole('button', { name: 'Confirm and finish' }) as HTMLButtonElement;
const askedGroup = () => Number(/group (\d)/.exec(confirmField().labels![0].textContent!)![1]);

describe('recovery sheet screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('recovery_sheet', { ok: SHEET });
    bridge.answer('bootstrap', { ok: testBootstrap({ session: testSession() }) });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('lays the groups out left to right, numbered from the left, in Arabic too', async () => {
    await openSheet('ar');
    const list = screen.getByTestId('recovery-groups');
    expect(list.getAttribute('dir')).toBe('ltr');
    expect([...list.querySelectorAll('li')].map((item) => item.textContent)).toEqual(
      CODE.split('-').map((group, index) => `${group}${index + 1}`),
    );
    expect(within(screen.getByTestId('recovery-sheet')).getByText('عيادة النور')).toBeTruthy();
    expect(screen.getByText('ID: org-1')).toBeTruthy();
  });

  it('shows the clinic name and date in English and asks for one group once acknowledged', async () => {
    await openSheet('en');
    expect(within(screen.getByTestId('recovery-sheet')).getByText('Al Noor Clinic')).toBeTruthy();
    expect(screen.getByText('14 May 2024')).toBeTruthy();
    expect(screen.queryByText('Confirm you kept it')).toBeNull();
    await acknowledge();
    expect(screen.getByText('Confirm you kept it')).toBeTruthy();
    expect(document.activeElement).toBe(confirmField());
    expect(confirmField().maxLength).toBe(4);
    expect(confirmField().dir).toBe('ltr');
  });

  it('without a linked owner account says the code is the only way back, and offers the skip as a link', async () => {
    await openSheet('en');
    expect(
      screen.getByText(
        /^Your clinic data is encrypted\. This recovery code is the only way back into the data on a new computer/,
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/Your account can recover the data/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Finish without confirming' }).className).toMatch(/underline/);
    const sheet = within(screen.getByTestId('recovery-sheet'));
    expect(sheet.getByRole('heading', { name: 'Quillora recovery sheet — keep it safe' })).toBeTruthy();
    expect(sheet.getByText(/^Type this code where Quillora asks for the recovery code/)).toBeTruthy();
    expect(sheet.getByText('Kept at: ____________')).toBeTruthy();
  });

  it('with a linked owner account keeps the account texts', async () => {
    renderScreen(<RecoverySheetScreen accountLinked />, { language: 'ar', bootstrap: PENDING, session: testSession() });
    await screen.findByTestId('recovery-sheet');
    expect(screen.getByText(/يستطيع حساب Quillora \(بريد المالك وكلمة مروره\) إعادة البيانات/)).toBeTruthy();
    expect(
      screen.getByText('يمكنك الإنهاء الآن. حسابك يستطيع استرداد البيانات؛ والرمز طريق إضافي وليس الوحيد.'),
    ).toBeTruthy();
  });

  it('enables the confirm button only for four characters without a blank at either end', () => {
    const cases: [typed: string, enabled: boolean][] = [
      ['ABCD', true],
      ['abc', false],
      [' ABC', false],
      ['ABC ', false],
      ['', false],
    ];
    for (const [typed, enabled] of cases) expect([typed, canConfirm(typed, false)]).toEqual([typed, enabled]);
    expect(canConfirm('ABCD', true)).toBe(false);
  });

  it('draws each group from 1 to 6', () => {
    expect([0, 0.1667, 0.5, 0.9999].map((value) => drawGroup(() => value))).toEqual([1, 2, 4, 6]);
  });

  it('keeps the asked group after a mismatch and finishes with the right one', async () => {
    const { client } = await openSheet('en');
    await acknowledge();
    const group = askedGroup();
    expect(group).toBeGreaterThanOrEqual(1);
    expect(group).toBeLessThanOrEqual(6);
    bridge.answer('recovery_confirm', (args) =>
      args.typed === CODE.split('-')[Number(args.groupIndex)]
        ? { ok: null }
        : { error: { code: 'recovery_mismatch', message: 'validation failed: recovery_mismatch' } },
    );
    await act(async () => fireEvent.change(confirmField(), { target: { value: 'ZZZZ' } }));
    expect(confirmButton().disabled).toBe(false);
    await act(async () => fireEvent.click(confirmButton()));
    expect(screen.getByRole('alert').textContent).toBe(
      'That does not match your recovery code. Check the sheet and try again.',
    );
    expect(askedGroup()).toBe(group);
    expect(confirmField().value).toBe('ZZZZ');

    await act(async () => fireEvent.change(confirmField(), { target: { value: CODE.split('-')[group - 1] } }));
    await act(async () => fireEvent.click(confirmButton()));
    await waitFor(() => expect(bridge.count('bootstrap')).toBe(1));
    const confirms = bridge.calls.filter((call) => call.command === 'recovery_confirm');
    expect(confirms.map((call) => call.args.groupIndex)).toEqual([group - 1, group - 1]);
    expect(client.getQueryData(['recovery-sheet'])).toBeUndefined();
    expect(bridge.count('recovery_sheet')).toBe(1);
  });

  it('skips without confirming, whether or not the box is ticked', async () => {
    bridge.answer('recovery_skip', { ok: null });
    const { client } = await openSheet('en');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Finish without confirming' })));
    await waitFor(() => expect(bridge.count('bootstrap')).toBe(1));
    expect(client.getQueryData(['recovery-sheet'])).toBeUndefined();
  });

  it('shows the saved path, replaces it on the next save, and shows nothing when cancelled', async () => {
    const answers = ['/home/clinic/Quillora-Recovery-Al-Noor-Clinic.html', null, '/media/usb/sheet.html'];
    bridge.answer('recovery_save', () => ({ ok: answers.shift() }));
    await openSheet('en');
    const save = () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save as file' })));
    await save();
    expect(screen.getByText('Saved to /home/clinic/Quillora-Recovery-Al-Noor-Clinic.html')).toBeTruthy();
    await save();
    expect(screen.getByText('Saved to /home/clinic/Quillora-Recovery-Al-Noor-Clinic.html')).toBeTruthy();
    await save();
    expect(screen.getByText('Saved to /media/usb/sheet.html')).toBeTruthy();
    expect(screen.queryByText(/Quillora-Recovery-Al-Noor/)).toBeNull();
    // The save dialog is titled in the interface's language.
    expect(bridge.calls.filter((call) => call.command === 'recovery_save').map((call) => call.args.title)).toEqual([
      'Save the recovery sheet',
      'Save the recovery sheet',
      'Save the recovery sheet',
    ]);
  });

  it('prints the page', async () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    await openSheet('en');
    fireEvent.click(screen.getByRole('button', { name: 'Print sheet' }));
    expect(print).toHaveBeenCalledOnce();
    expect(screen.getByTestId('recovery-sheet').hasAttribute('data-print-area')).toBe(true);
  });

  it('shows the error when the sheet cannot be read', async () => {
    bridge.answer('recovery_sheet', {
      error: { code: 'forbidden', message: 'forbidden: recovery sheet already confirmed' },
    });
    renderScreen(<RecoverySheetScreen />, { language: 'en', bootstrap: PENDING, session: testSession() });
    expect((await screen.findByRole('alert')).textContent).toBe('This action is not allowed.');
  });
});
