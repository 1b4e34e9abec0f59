import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { emitNative } from '../../test/setup';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { InRouter } from '../../test/in_router';
import { renderScreen, testSession } from '../../test/render_screen';
import type { IssuerDevice, IssuerOverview } from './issuer_overview';
import { IssuerScreen } from './IssuerScreen';

const ME = '01aaaaaa-0000-7000-8000-000000000001';
const SURGERY = '01bbbbbb-0000-7000-8000-000000000002';
const NAMELESS = '01cccccc-0000-7000-8000-000000000003';
const OLD = '01dddddd-0000-7000-8000-000000000004';

function device(id: string, name: string | null, extra: Partial<IssuerDevice> = {}): IssuerDevice {
  return {
    id,
    name,
    isThisDevice: id === ME,
    status: 'active',
    lastSeenAt: null,
    appVersion: null,
    joinedAt: 0,
    ...extra,
  };
}

function overview(status: Partial<IssuerOverview['status']> = {}, extra: Partial<IssuerOverview> = {}): IssuerOverview {
  return {
    status: {
      issuerDeviceId: ME,
      isIssuer: true,
      lastIssued: 120,
      next: 121,
      handoffToDeviceId: null,
      epoch: 1200,
      ...status,
    },
    devices: [
      device(ME, 'Reception'),
      device(SURGERY, 'Surgery 2'),
      device(NAMELESS, null),
      device(OLD, 'Old', { status: 'revoked' }),
    ],
    takeoverGap: 50,
    cloudAvailable: true,
    highestNumberSeen: 135,
    ...extra,
  };
}

describe('file numbers screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  // What a row of the computers' list says, without its rename control.
  const said = (item: HTMLElement) => {
    const copy = item.cloneNode(true) as HTMLElement;
    copy.querySelectorAll('button').forEach((button) => button.remove());
    return copy.textContent;
  };
  const card = (name: string) => document.querySelector<HTMLElement>(`[data-card="${name}"]`);
  // The program's state: the overview answers it, an action changes it.
  let current: IssuerOverview;
  function onAction(command: string, next: IssuerOverview) {
    bridge.answer(command, () => {
      current = next;
      return { ok: next };
    });
  }
  async function show(answer: IssuerOverview, owner = true) {
    current = answer;
    bridge.answer('issuer_overview', () => ({ ok: current }));
    renderScreen(<IssuerScreen />, { language: 'en', session: testSession({ isOwner: owner }) });
    await screen.findByRole('heading', { name: 'File numbers' });
  }
  // Inside a router, for the notice's links to other screens.
  function showRouted(answer: IssuerOverview, language: 'en' | 'ar') {
    current = answer;
    bridge.answer('issuer_overview', () => ({ ok: current }));
    renderScreen(<InRouter href="/issuer" routes={[{ path: '/issuer', component: IssuerScreen }]} />, {
      language,
      session: testSession({ isOwner: true }),
    });
  }
  async function click(element: HTMLElement) {
    await act(async () => fireEvent.click(element));
  }

  it('shows a user who is not the owner the status and the computers, and no action', async () => {
    await show(overview());
    expect(card('now')!.textContent).toContain('This computer gives out the numbers');
    expect(card('now')!.textContent).toContain('Numbers are given out by: Reception');
    expect(card('now')!.querySelector('bdi')?.textContent).toBe('Reception');
    expect(card('now')!.textContent).toContain('Next number: 121 (hand-over round 1,200)');
    const devices = within(card('devices')!).getAllByRole('listitem').map(said);
    expect(devices).toEqual([
      'Receptionthis devicegives out numbers',
      'Surgery 2',
      '01cccccc',
      'Oldremoved by the clinic owner',
    ]);
    expect(card('handoff')).not.toBeNull();
  });

  it('marks a computer the clinic owner removed, in either language', async () => {
    for (const [language, removed, here] of [
      ['en', 'removed by the clinic owner', 'this device'],
      ['ar', 'أزاله مالك العيادة', 'هذا الجهاز'],
    ] as const) {
      current = overview();
      bridge.answer('issuer_overview', () => ({ ok: current }));
      const view = renderScreen(<IssuerScreen />, { language, session: testSession({ isOwner: true }) });
      const items = await waitFor(() => within(card('devices')!).getAllByRole('listitem'));
      expect(within(items[3]).getByText(removed)).toBeTruthy();
      expect(items[0].textContent).toContain(here);
      for (const item of items.slice(0, 3)) expect(within(item).queryByText(removed)).toBeNull();
      view.unmount();
    }
  });

  it('hides every action from a user who is not the owner', async () => {
    await show(overview(), false);
    expect(screen.getByText('Only the owner can move the role.')).toBeTruthy();
    for (const name of ['accept', 'handoff', 'takeover', 'waiting']) expect(card(name)).toBeNull();
    expect(screen.queryAllByRole('button')).toEqual([]);
    expect(card('devices')).not.toBeNull();
  });

  it('says when each other computer was last seen, or joined until it has been seen since, in the list and among the targets', async () => {
    // 2024-03-05 09:07 UTC; the test clinic's zone is UTC.
    const joined = Date.UTC(2024, 2, 5, 9, 7);
    const seen = Date.UTC(2024, 2, 6, 10, 0);
    const devices = [
      device(ME, 'Reception', { lastSeenAt: seen, joinedAt: joined }),
      device(SURGERY, 'Surgery 2', { lastSeenAt: seen, joinedAt: joined }),
      device(NAMELESS, null),
      device(OLD, 'Laptop', { lastSeenAt: joined, joinedAt: joined }),
    ];
    await show(overview({}, { devices }));
    const items = within(card('devices')!).getAllByRole('listitem').map(said);
    expect(items[0]).toBe('Receptionthis devicegives out numbers');
    expect(items[1]).toMatch(/^Surgery 2last seen .*2024/);
    expect(items[2]).toBe('01cccccc');
    expect(items[3]).toMatch(/^Laptopjoined on .*2024/);
    // A name keeps its own direction beside the screen's.
    expect(within(card('devices')!).getByText('Surgery 2').tagName).toBe('BDI');
    const select = within(card('handoff')!).getByLabelText('Hand it to') as HTMLSelectElement;
    const options = [...select.options].map((option) => option.textContent);
    expect(options[1]).toMatch(/^Surgery 2 \(last seen .*2024.*\)$/);
    expect(options[2]).toBe('01cccccc');
    expect(options[3]).toMatch(/^Laptop \(joined on .*2024.*\)$/);
  });

  it('offers only other active computers, names a nameless one by its id, and asks before handing over', async () => {
    await show(overview());
    const select = within(card('handoff')!).getByLabelText('Hand it to') as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(['—', 'Surgery 2', '01cccccc']);
    const start = within(card('handoff')!).getByRole('button', { name: 'Hand over' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    await act(async () => fireEvent.change(select, { target: { value: NAMELESS } }));
    expect(start.disabled).toBe(false);
    await click(start);
    const dialog = screen.getByRole('dialog');
    // A nameless computer is named empty in the question.
    expect(within(dialog).getByText('Hand the role to ? This computer stops giving out numbers now.')).toBeTruthy();
    onAction('issuer_handoff_begin', overview({ isIssuer: false, handoffToDeviceId: NAMELESS }));
    await click(within(dialog).getByRole('button', { name: 'Hand over' }));
    expect(bridge.calls.filter((call) => call.command === 'issuer_handoff_begin').map((call) => call.args)).toEqual([
      { targetDeviceId: NAMELESS },
    ]);
    expect(
      await screen.findByText('The hand-over has started. It completes when the other computer accepts it.'),
    ).toBeTruthy();
    // The answer shows at once: this computer waits, and may cancel.
    expect(card('handoff')).toBeNull();
    expect(card('takeover')).toBeNull();
    expect(card('now')!.textContent).toContain(
      'The role is being handed to ?. This computer has stopped giving out numbers.',
    );
    // Neither "does not give out numbers" beside itself as the issuer, nor the issuer's mark in the list.
    expect(card('now')!.textContent).toContain('Handing over to “01cccccc”, waiting for it to accept');
    expect(card('now')!.textContent).not.toContain('does not give out numbers');
    expect(card('now')!.textContent).not.toContain('Numbers are given out by');
    const listed = within(card('devices')!).getAllByRole('listitem').map(said);
    expect(listed[0]).toBe('Receptionthis deviceHanding over to “01cccccc”, waiting for it to accept');
    expect(card('waiting')!.textContent).toContain('Waiting for ? to accept the role.');
    // The hand-off card and its button are gone: the focus is on the page's title.
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'File numbers', level: 1 }));
    // One region named "Now", not two.
    expect(screen.getAllByRole('region', { name: 'Now' })).toHaveLength(1);
    onAction('issuer_handoff_cancel', overview());
    await click(within(card('waiting')!).getByRole('button', { name: 'Cancel the hand-over' }));
    expect(card('waiting')).toBeNull();
    expect(card('handoff')).not.toBeNull();
  });

  it('asks before cancelling when the acceptance could not be checked', async () => {
    const waiting = overview({ isIssuer: false, handoffToDeviceId: SURGERY });
    bridge.answer('issuer_handoff_cancel', (args) => {
      if (args.confirmUnchecked !== true)
        return { error: { code: 'handoff_cancel_unchecked', message: 'validation failed: handoff_cancel_unchecked' } };
      current = overview();
      return { ok: current };
    });
    await show(waiting);
    await click(within(card('waiting')!).getByRole('button', { name: 'Cancel the hand-over' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain(
      'Quillora could not check with the cloud whether Surgery 2 has already accepted the role. If it has, both computers may then give the same numbers. Cancel the hand-over anyway?',
    );
    // Keeping the hand-off sends nothing more.
    await click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(card('waiting')).not.toBeNull();
    await click(within(card('waiting')!).getByRole('button', { name: 'Cancel the hand-over' }));
    await click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Cancel the hand-over anyway' }));
    expect(bridge.calls.filter((call) => call.command === 'issuer_handoff_cancel').map((call) => call.args)).toEqual([
      { confirmUnchecked: false },
      { confirmUnchecked: false },
      { confirmUnchecked: true },
    ]);
    expect(await screen.findByRole('button', { name: 'Hand over' })).toBeTruthy();
    expect(card('waiting')).toBeNull();
  });

  it('refuses the cancel once the acceptance came with the pull, and shows who gives out numbers now', async () => {
    bridge.answer('issuer_handoff_cancel', () => {
      current = overview({ issuerDeviceId: SURGERY, isIssuer: false, epoch: 1201 });
      return { error: { code: 'handoff_accepted', message: 'validation failed: handoff_accepted' } };
    });
    await show(overview({ isIssuer: false, handoffToDeviceId: SURGERY }));
    await click(within(card('waiting')!).getByRole('button', { name: 'Cancel the hand-over' }));
    expect(
      await screen.findByText(
        'The other computer has already accepted the role and gives out the numbers now, so the hand-over can no longer be cancelled.',
      ),
    ).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(card('now')!.textContent).toContain('Numbers are given out by: Surgery 2'));
  });

  it('asks for the overview again after each sync run only while a hand-off is pending', async () => {
    await show(overview());
    const asked = () => bridge.count('issuer_overview');
    const before = asked();
    await act(async () => emitNative('sync-status', {}));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(asked()).toBe(before);
    current = overview({ isIssuer: false, handoffToDeviceId: SURGERY });
    onAction('issuer_handoff_begin', current);
    await act(async () =>
      fireEvent.change(within(card('handoff')!).getByLabelText('Hand it to'), { target: { value: SURGERY } }),
    );
    await click(within(card('handoff')!).getByRole('button', { name: 'Hand over' }));
    expect(screen.getByRole('dialog').querySelector('bdi')?.textContent).toBe('Surgery 2');
    const beforeHandoff = asked();
    await click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Hand over' }));
    await waitFor(() => expect(card('waiting')?.textContent).toContain('Waiting for Surgery 2 to accept the role.'));
    // The typed name is isolated from the sentence around it.
    expect(card('waiting')!.querySelector('bdi')?.textContent).toBe('Surgery 2');
    // The hand-off's own refresh of the overview first, so that the next ask is the sync run's.
    await waitFor(() => expect(asked()).toBe(beforeHandoff + 1));
    const pending = asked();
    current = overview({ issuerDeviceId: SURGERY, isIssuer: false, epoch: 1201 });
    await act(async () => emitNative('sync-status', {}));
    await waitFor(() => expect(asked()).toBe(pending + 1));
    await waitFor(() => expect(card('waiting')).toBeNull());
  });

  it('says when there is no other computer to hand the role to', async () => {
    await show(overview({}, { devices: [device(ME, 'Reception'), device(OLD, 'Old', { status: 'revoked' })] }));
    expect(card('handoff')!.textContent).toContain('There is no other computer in this clinic yet.');
    expect(within(card('handoff')!).queryByRole('combobox')).toBeNull();
  });

  it('accepts a hand-off addressed here', async () => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false, handoffToDeviceId: ME }));
    expect(card('now')!.textContent).toContain('Surgery 2 is handing the role to this computer.');
    expect(card('takeover')).toBeNull();
    expect(card('waiting')).toBeNull();
    onAction('issuer_handoff_accept', overview({ epoch: 1201 }));
    await click(screen.getByRole('button', { name: 'Accept - this computer will give out numbers' }));
    expect(await screen.findByText('This computer now gives out the numbers.')).toBeTruthy();
    expect(card('accept')).toBeNull();
  });

  it('lets the owner rename a computer in place, keeping a refused name in its form', async () => {
    await show(overview());
    const rename = screen.getByRole('button', { name: 'Rename “Surgery 2”' });
    // Every computer of the list can be renamed, a nameless one by its id.
    expect(screen.getByRole('button', { name: 'Rename “01cccccc”' })).toBeTruthy();
    await click(rename);
    const field = screen.getByLabelText('New name of “Surgery 2”') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('Surgery 2');
    // The program refuses a name longer than its limit, which it names.
    bridge.answer('device_rename', {
      error: { code: 'text_too_long', message: 'validation failed: text_too_long', limit: 80 },
    });
    fireEvent.change(field, { target: { value: 'x'.repeat(81) } });
    await click(screen.getByRole('button', { name: 'Save the name' }));
    const refused = await screen.findByRole('alert');
    expect(refused.textContent).toBe('That text is too long: at most 80 characters.');
    expect(field.getAttribute('aria-describedby')).toBe(refused.id);
    expect(document.activeElement).toBe(field);

    const renamed = overview();
    renamed.devices[1] = device(SURGERY, 'Surgery room');
    onAction('device_rename', renamed);
    fireEvent.change(field, { target: { value: ' Surgery room ' } });
    await click(screen.getByRole('button', { name: 'Save the name' }));
    expect(
      await screen.findByText('The computer’s name was saved. The other computers see it after their next sync.'),
    ).toBeTruthy();
    expect(bridge.calls.filter((c) => c.command === 'device_rename').map((c) => c.args)).toEqual([
      { deviceId: SURGERY, name: 'x'.repeat(81) },
      { deviceId: SURGERY, name: ' Surgery room ' },
    ]);
    expect(screen.queryByLabelText(/New name of/)).toBeNull();
    const back = screen.getByRole('button', { name: 'Rename “Surgery room”' });
    await waitFor(() => expect(document.activeElement).toBe(back));
  });

  it('names the rename controls in Arabic, the limit of a refused name with them', async () => {
    current = overview();
    bridge.answer('issuer_overview', () => ({ ok: current }));
    renderScreen(<IssuerScreen />, { language: 'ar', session: testSession({ isOwner: true }) });
    const rename = await screen.findByRole('button', { name: 'إعادة تسمية «Surgery 2»' });
    await click(rename);
    expect(screen.getByLabelText('الاسم الجديد لـ«Surgery 2»')).toBeTruthy();
    bridge.answer('device_rename', {
      error: { code: 'text_too_long', message: 'validation failed: text_too_long', limit: 80 },
    });
    await click(screen.getByRole('button', { name: 'احفظ الاسم' }));
    expect((await screen.findByRole('alert')).textContent).toBe('النص طويل جدًا: حتى 80 حرفًا.');
  });

  it('gives the focus back to the row’s button when the rename form closes by its button or by Escape', async () => {
    await show(overview());
    for (const close of ['button', 'Escape'] as const) {
      const rename = screen.getByRole('button', { name: 'Rename “Surgery 2”' });
      await click(rename);
      const field = screen.getByLabelText('New name of “Surgery 2”');
      fireEvent.change(field, { target: { value: 'Not kept' } });
      if (close === 'button') await click(screen.getByRole('button', { name: 'Cancel' }));
      else await act(async () => fireEvent.keyDown(field, { key: 'Escape' }));
      expect(screen.queryByLabelText(/New name of/)).toBeNull();
      const back = screen.getByRole('button', { name: 'Rename “Surgery 2”' });
      await waitFor(() => expect(document.activeElement).toBe(back));
      expect(within(card('devices')!).getByText('Surgery 2')).toBeTruthy();
    }
    expect(bridge.calls.filter((c) => c.command === 'device_rename')).toEqual([]);
  });

  it('names each computer’s rename button with its row’s state, so that rows of one name differ', async () => {
    const BEFORE = '01eeeeee-0000-7000-8000-000000000005';
    const AFTER = '01ffffff-0000-7000-8000-000000000006';
    const GONE = '01999999-0000-7000-8000-000000000007';
    const REPLACED = '01888888-0000-7000-8000-000000000008';
    const seen = Date.UTC(2026, 0, 5, 9, 30);
    const rows: [IssuerDevice, string][] = [
      [device(ME, 'Reception'), 'Rename “Reception” (this device)'],
      [
        device(REPLACED, 'Reception', { isFormerThisDevice: true, status: 'discarded' }),
        'Rename “Reception” (this computer before the restore)',
      ],
      [
        device(BEFORE, 'Front desk', { status: 'discarded', restoredAs: AFTER }),
        'Rename “Front desk” (“Front desk” before its restore)',
      ],
      [
        device(AFTER, 'Front desk', { lastSeenAt: seen, joinedAt: 0 }),
        'Rename “Front desk” (last seen 5 Jan 2026, 11:30)',
      ],
      [device(GONE, 'Front desk', { status: 'discarded' }), 'Rename “Front desk” (no longer in use)'],
      [device(OLD, 'Front desk', { status: 'revoked' }), 'Rename “Front desk” (removed by the clinic owner)'],
      [device(SURGERY, 'Surgery 2'), 'Rename “Surgery 2”'],
    ];
    await show(overview({}, { devices: rows.map(([row]) => row) }));
    const names = within(card('devices')!)
      .getAllByRole('button')
      .map((button) => button.getAttribute('aria-label'));
    expect(names).toEqual(rows.map(([, name]) => name));
  });

  it('names the row a restore left behind on another computer as that computer before its restore', async () => {
    const BEFORE = '01eeeeee-0000-7000-8000-000000000005';
    const AFTER = '01ffffff-0000-7000-8000-000000000006';
    for (const [language, before, gone] of [
      ['en', '“Reception” before its restore', 'no longer in use'],
      ['ar', '«Reception» قبل استعادته', 'لم يعد مستخدمًا'],
    ] as const) {
      current = overview(
        {},
        {
          devices: [
            device(ME, 'Surgery 2'),
            device(BEFORE, 'Reception', { status: 'discarded', restoredAs: AFTER }),
            device(AFTER, 'Reception'),
            device(NAMELESS, 'Laptop', { status: 'discarded' }),
          ],
        },
      );
      bridge.answer('issuer_overview', () => ({ ok: current }));
      const view = renderScreen(<IssuerScreen />, { language, session: testSession({ isOwner: true }) });
      const items = await waitFor(() => within(card('devices')!).getAllByRole('listitem'));
      expect(items[1].textContent).toContain(before);
      expect(items[1].textContent).not.toContain(gone);
      expect(items[3].textContent).toContain(gone);
      view.unmount();
    }
  });

  it('shows a third computer the wait without a button', async () => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false, handoffToDeviceId: NAMELESS }));
    expect(card('waiting')!.textContent).toBe('Waiting for ? to accept the role.');
    expect(card('takeover')).toBeNull();
  });

  it('tells a computer restored from its own backup the way back, and never offers it its former self', async () => {
    const BEFORE = '01eeeeee-0000-7000-8000-000000000005';
    const LAPTOP = '01ffffff-0000-7000-8000-000000000006';
    const devices = [
      device(BEFORE, 'Reception', { isFormerThisDevice: true, status: 'discarded' }),
      device(ME, 'Reception'),
      device(SURGERY, 'Surgery 2'),
      device(LAPTOP, 'Laptop', { status: 'discarded' }),
    ];
    const restored = { deviceId: BEFORE, at: Date.UTC(2024, 2, 5), numbering: true, connected: false };
    showRouted(overview({ issuerDeviceId: BEFORE, isIssuer: false }, { devices, restoredFrom: restored }), 'en');
    const notice = await screen.findByRole('region', {
      name: 'This computer was restored from a backup and now has a new identity',
    });
    expect(notice.textContent).toContain('new patient files cannot be opened here until the numbering is taken over');
    expect(notice.textContent).toContain('cannot sync through it until the owner connects it');
    const steps = within(notice).getAllByRole('listitem');
    expect(steps.map((step) => step.getAttribute('data-step'))).toEqual(['connect', 'takeover']);
    expect(steps[0].textContent).toContain('“Security and recovery”, “Turn on account recovery”');
    // The link opens the settings on the security card.
    expect(within(steps[0]).getByRole('link', { name: 'Open Settings' }).getAttribute('href')).toContain(
      '/settings?card=security',
    );
    // The former identity is named as such, not by the name it shares with this computer.
    expect(card('now')!.textContent).toContain('Numbers are given out by: this computer before the restore');
    const listed = within(card('devices')!).getAllByRole('listitem').map(said);
    expect(listed).toEqual([
      'Receptionthis computer before the restoregives out numbers',
      'Receptionthis device',
      'Surgery 2',
      'Laptopno longer in use',
    ]);

    // The cloud refuses the takeover because it does not know this computer: so the page says.
    bridge.answer('issuer_takeover', {
      error: { code: 'cloud_device_not_introduced', message: 'validation failed: cloud_device_not_introduced' },
    });
    await click(within(steps[1]).getByRole('button', { name: 'Take over the numbering' }));
    const dialog = screen.getByRole('dialog');
    const secret = within(dialog).getByLabelText('Owner PIN or password');
    await act(async () => fireEvent.change(secret, { target: { value: '2468' } }));
    await act(async () => fireEvent.submit(secret.closest('form')!));
    expect(screen.getByRole('alert').textContent).toBe(
      'This computer is not yet known to the cloud service: the owner signs in once under Security to connect it.',
    );
    expect(screen.getByRole('alert').textContent).not.toContain('could not be reached');

    // Connected and taken over: the notice is gone, and only the other computer in use is a target.
    onAction(
      'issuer_takeover',
      overview(
        { lastIssued: 185, next: 186 },
        { devices, restoredFrom: { ...restored, numbering: false, connected: true } },
      ),
    );
    await click(within(card('takeover')!).getByRole('button', { name: 'Take over the numbering' }));
    const again = within(screen.getByRole('dialog')).getByLabelText('Owner PIN or password');
    await act(async () => fireEvent.change(again, { target: { value: '2468' } }));
    await act(async () => fireEvent.submit(again.closest('form')!));
    expect(await screen.findByText('This computer now gives out the numbers.')).toBeTruthy();
    expect(screen.queryByRole('region', { name: /restored from a backup/ })).toBeNull();
    const select = within(card('handoff')!).getByLabelText('Hand it to') as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(['—', 'Surgery 2']);
  });

  it('names the restore steps and the former identity in Arabic', async () => {
    const BEFORE = '01eeeeee-0000-7000-8000-000000000005';
    showRouted(
      overview(
        { issuerDeviceId: BEFORE, isIssuer: false },
        {
          devices: [device(BEFORE, 'جهاز الاستقبال', { isFormerThisDevice: true }), device(ME, 'جهاز الاستقبال')],
          restoredFrom: { deviceId: BEFORE, at: 0, numbering: true, connected: true },
        },
      ),
      'ar',
    );
    const notice = await screen.findByRole('region', {
      name: 'استُعيد هذا الجهاز من نسخة احتياطية وصارت له هوية جديدة',
    });
    // Connected already: only the takeover is left.
    expect(
      within(notice)
        .getAllByRole('listitem')
        .map((step) => step.getAttribute('data-step')),
    ).toEqual(['takeover']);
    // On this screen the step is its button: no text sends the owner to the screen already open.
    const [step] = within(notice).getAllByRole('listitem');
    expect(step.textContent).toBe('تولي الترقيم');
    expect(within(step).getByRole('button', { name: 'تولي الترقيم' })).toBeTruthy();
    expect(card('now')!.textContent).toContain('الأرقام يُصدرها: هذا الجهاز قبل الاستعادة');
    expect(within(card('devices')!).getAllByText('هذا الجهاز قبل الاستعادة')).toHaveLength(1);
  });

  it('works out where a takeover would continue', async () => {
    const cases: [number, number | null, string][] = [
      [120, 135, 'Highest number seen here: 135. This computer would continue from 186.'],
      [200, 135, 'Highest number seen here: 135. This computer would continue from 251.'],
      [120, null, 'Highest number seen here: —. This computer would continue from 171.'],
    ];
    for (const [lastIssued, highestNumberSeen, text] of cases) {
      await show(overview({ issuerDeviceId: SURGERY, isIssuer: false, lastIssued }, { highestNumberSeen }));
      expect(card('takeover')!.textContent).toContain(text);
      expect(card('takeover')!.textContent).toContain('Numbers skip ahead by 50');
      document.body.innerHTML = '';
    }
  });

  it('keeps the takeover dialog open on a wrong secret, with the error on its field', async () => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false }));
    await click(within(card('takeover')!).getByRole('button', { name: 'Take over the numbering' }));
    const dialog = screen.getByRole('dialog');
    const secret = within(dialog).getByLabelText('Owner PIN or password');
    await act(async () => fireEvent.change(secret, { target: { value: '1111' } }));
    bridge.answer('issuer_takeover', {
      error: { code: 'bad_credentials', message: 'validation failed: bad_credentials' },
    });
    await act(async () => fireEvent.submit(secret.closest('form')!));
    expect(screen.getByRole('dialog')).toBe(dialog);
    expect(within(dialog).getByRole('alert').textContent).toBe("That is not the owner's PIN or password.");
    expect(secret.getAttribute('aria-invalid')).toBe('true');
    await waitFor(() => expect(document.activeElement).toBe(secret));
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });

  it("asks for the secret, and for the owner's word without the cloud; a failure closes the dialog into the banner", async () => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false }, { cloudAvailable: false }));
    await click(within(card('takeover')!).getByRole('button', { name: 'Take over the numbering' }));
    const dialog = screen.getByRole('dialog');
    const go = within(dialog).getByRole('button', { name: 'Take over the numbering' }) as HTMLButtonElement;
    await act(async () =>
      fireEvent.change(within(dialog).getByLabelText('Owner PIN or password'), { target: { value: '2468' } }),
    );
    expect(go.disabled).toBe(true);
    await click(within(dialog).getByRole('checkbox'));
    expect(go.disabled).toBe(false);
    bridge.answer('issuer_takeover', {
      error: { code: 'takeover_taken', message: 'validation failed: takeover_taken' },
    });
    await click(go);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe(
      'Another computer already took over the file-number role. Sync, then check the File numbers screen.',
    );
    expect(bridge.calls.filter((call) => call.command === 'issuer_takeover').map((call) => call.args)).toEqual([
      { secret: '2468', withoutCloud: true },
    ]);
  });

  it.each([
    {
      from: 'another computer',
      restoredFrom: null,
      box: 'There is no cloud connection. I confirm this computer has imported the newest sync file from the numbering computer.',
    },
    {
      from: 'this computer before its restore',
      restoredFrom: { deviceId: SURGERY, at: 0, numbering: true, connected: false },
      box: 'There is no cloud connection. I confirm this computer was restored from its latest backup, made after the last file number it gave out.',
    },
  ])('without the cloud, asks the word that fits a numbering with $from', async ({ restoredFrom, box }) => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false }, { cloudAvailable: false, restoredFrom }));
    await click(within(card('takeover')!).getByRole('button', { name: 'Take over the numbering' }));
    expect(within(screen.getByRole('dialog')).getByRole('checkbox', { name: box })).toBeTruthy();
  });

  it('takes over with the cloud without the box, and shows the new state', async () => {
    await show(overview({ issuerDeviceId: SURGERY, isIssuer: false }));
    await click(within(card('takeover')!).getByRole('button', { name: 'Take over the numbering' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).queryByRole('checkbox')).toBeNull();
    const go = within(dialog).getByRole('button', { name: 'Take over the numbering' }) as HTMLButtonElement;
    expect(go.disabled).toBe(true);
    const secret = within(dialog).getByLabelText('Owner PIN or password');
    await act(async () => fireEvent.change(secret, { target: { value: '2468' } }));
    onAction('issuer_takeover', overview({ lastIssued: 185, next: 186, epoch: 1201 }));
    // Enter in the field takes over as the button does.
    await act(async () => fireEvent.submit(secret.closest('form')!));
    expect(await screen.findByText('This computer now gives out the numbers.')).toBeTruthy();
    expect(card('now')!.textContent).toContain('Next number: 186 (hand-over round 1,201)');
    expect(bridge.calls.filter((call) => call.command === 'issuer_takeover').map((call) => call.args)).toEqual([
      { secret: '2468', withoutCloud: false },
    ]);
  });
});
