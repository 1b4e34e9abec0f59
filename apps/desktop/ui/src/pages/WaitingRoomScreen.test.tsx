import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { renderScreen, testBootstrap } from '../test/render_screen';
import type { AppointmentRow } from '../shared/appointments/appointment_parts';
import { appointmentRow } from '../features/appointments/test_rows';
import { reordered, WaitingRoomScreen } from './WaitingRoomScreen';
import { inChairRows } from '../features/queue/in_chair';
import { waitedParts } from '../features/queue/waiting_time';

const NOW = Date.UTC(2026, 0, 5, 8, 0);

function InRouter() {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/queue', component: WaitingRoomScreen }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => <p>file</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/queue'] }),
  });
  return <RouterProvider router={router} />;
}

describe('queue order and times', () => {
  it('moves one id a place and keeps the others', () => {
    expect(reordered(['1', '2', '3', '4', '5'], '3', -1)).toEqual(['1', '3', '2', '4', '5']);
    expect(reordered(['1', '2', '3'], '3', 1)).toEqual(['1', '2', '3']);
    expect(reordered(['1', '2', '3'], '1', 1)).toEqual(['2', '1', '3']);
  });

  it('counts whole minutes and hours, never below zero', () => {
    expect(waitedParts(NOW - 75 * 60_000, NOW)).toEqual({ hours: 1, minutes: 15 });
    expect(waitedParts(NOW - 5 * 60_000 - 59_000, NOW)).toEqual({ minutes: 5 });
    expect(waitedParts(NOW + 60_000, NOW)).toEqual({ minutes: 0 });
  });

  it('lists a seated appointment once', () => {
    const seated = appointmentRow('a', { status: 'in_chair' });
    expect(
      inChairRows(
        [seated, appointmentRow('b', { status: 'arrived' })],
        [seated, appointmentRow('c', { status: 'in_chair' })],
      ).map((row) => row.id),
    ).toEqual(['a', 'c']);
  });
});

describe('waiting room', () => {
  let bridge: FakeBridge;
  let queue: AppointmentRow[];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    bridge = installFakeBridge();
    queue = [
      appointmentRow('w1', {
        status: 'arrived',
        kind: 'walk_in',
        patient: null,
        walkinName: 'Sara',
        startMin: null,
        date: null,
        arrivedAt: NOW - 75 * 60_000,
      }),
      appointmentRow('w2', { status: 'arrived', arrivedAt: NOW - 5 * 60_000 }),
      appointmentRow('w3', { status: 'arrived', arrivedAt: NOW }),
    ];
    bridge.answer('queue_list', () => ({ ok: queue }));
    bridge.answer('calendar_get', { ok: { appointments: [], hours: {} } });
    bridge.answer('doctors_list', {
      ok: [
        { id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: null },
        { id: 'd2', nameAr: null, nameEn: 'Dr Hana', color: null },
      ],
    });
    bridge.answer('chairs_list', { ok: [{ id: 'c1', nameAr: null, nameEn: 'Chair 1' }] });
    bridge.answer('procedures_list', { ok: [] });
    bridge.answer('queue_reorder', { ok: null });
    bridge.answer('appointment_assign', { ok: null });
    bridge.answer('appointment_set_status', { ok: null });
    bridge.answer('walkin_add', { ok: 'w9' });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = () => renderScreen(<InRouter />, { language: 'en', bootstrap: testBootstrap() });
  const chairRow = (id: string) => {
    const found = document.querySelector(`[data-card="in-chair"] [data-row="${id}"]`);
    if (!found) throw new Error(`no chair row ${id}`);
    return found as HTMLElement;
  };
  const rowOf = async (id: string) =>
    waitFor(() => {
      const found = document.querySelector(`[data-card="waiting"] [data-row="${id}"]`);
      if (!found) throw new Error(`no row ${id}`);
      return found as HTMLElement;
    });

  it('shows a walk-in without a file and how long each has waited', async () => {
    show();
    const first = await rowOf('w1');
    expect(within(first).getByText('Walk-in')).toBeTruthy();
    expect(within(first).getByText('No patient file yet')).toBeTruthy();
    expect(first.textContent).toContain('Waiting 1 h 15 min');
    expect((await rowOf('w2')).textContent).toContain('Waiting 5 min');
    expect((within(first).getByRole('button', { name: /^Move up — / }) as HTMLButtonElement).disabled).toBe(true);
    expect(
      (within(await rowOf('w3')).getByRole('button', { name: /^Move down — / }) as HTMLButtonElement).disabled,
    ).toBe(true);
    // Each row's controls carry the person they act on.
    expect(
      ['Move up — Sara', 'Move down — Sara', 'In chair — Sara', 'Cancel appointment — Sara'].map(
        (name) => within(first).getByRole('button', { name }).tagName,
      ),
    ).toEqual(['BUTTON', 'BUTTON', 'BUTTON', 'BUTTON']);
  });

  it('names the in-chair row’s “Done” by the person seated', async () => {
    queue = [
      appointmentRow('c1', { status: 'in_chair', kind: 'walk_in', patient: null, walkinName: 'Omar', inChairAt: NOW }),
    ];
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Done — Omar' }));
    await waitFor(() =>
      expect(bridge.calls.find((call) => call.command === 'appointment_set_status')?.args).toMatchObject({ id: 'c1' }),
    );
  });

  it('sends the whole new order when a row moves up', async () => {
    show();
    fireEvent.click(within(await rowOf('w3')).getByRole('button', { name: /^Move up — / }));
    await waitFor(() => expect(bridge.count('queue_reorder')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'queue_reorder')!.args).toEqual({ ids: ['w1', 'w3', 'w2'] });
  });

  it('keeps the chair when the doctor becomes any doctor', async () => {
    queue[1] = { ...queue[1], chairId: 'c1' };
    show();
    await screen.findAllByRole('option', { name: 'Dr Ali' });
    fireEvent.change(within(await rowOf('w2')).getByLabelText('Doctor'), { target: { value: '' } });
    await waitFor(() => expect(bridge.count('appointment_assign')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'appointment_assign')!.args).toEqual({
      id: 'w2',
      doctorId: null,
      chairId: 'c1',
    });
  });

  it('assigns another doctor before seating', async () => {
    show();
    fireEvent.click(within(await rowOf('w2')).getByRole('button', { name: /^In chair — / }));
    const dialog = await screen.findByRole('dialog', { name: /Start treatment/ });
    await within(dialog).findByRole('option', { name: 'Dr Hana' });
    fireEvent.change(within(dialog).getByLabelText('Doctor'), { target: { value: 'd2' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'In chair' }));
    await screen.findByText('Now in the chair.');
    const sent = bridge.calls.filter(
      (call) => call.command === 'appointment_assign' || call.command === 'appointment_set_status',
    );
    expect(sent.map((call) => call.command)).toEqual(['appointment_assign', 'appointment_set_status']);
    expect(sent[0].args).toEqual({ id: 'w2', doctorId: 'd2', chairId: null });
    expect(sent[1].args).toEqual({ id: 'w2', status: 'in_chair', reason: null });
  });

  it('puts the focus on the next one waiting once a patient is seated, and on adding a walk-in after the last', async () => {
    bridge.answer('appointment_set_status', (args) => {
      queue = queue.filter((row) => row.id !== args.id);
      return { ok: null };
    });
    queue = queue.slice(1);
    show();
    for (const [id, next] of [
      ['w2', async () => within(await rowOf('w3')).getByRole('button', { name: /^In chair — / })],
      ['w3', async () => screen.getByRole('button', { name: 'Add walk-in' })],
    ] as const) {
      const opener = within(await rowOf(id)).getByRole('button', { name: /^In chair — / });
      opener.focus();
      fireEvent.click(opener);
      const dialog = await screen.findByRole('dialog', { name: /Start treatment/ });
      await within(dialog).findByRole('option', { name: 'Dr Ali' });
      fireEvent.click(within(dialog).getByRole('button', { name: 'In chair' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      const target = await next();
      await waitFor(() => expect(document.activeElement).toBe(target));
    }
  });

  it('marks a file in the trash and does not seat him', async () => {
    queue[1] = { ...queue[1], patientTrashed: true };
    queue.push(appointmentRow('c1', { status: 'in_chair', inChairAt: NOW, patientTrashed: true }));
    show();
    const trashed = await rowOf('w2');
    expect(within(trashed).getByText('file in the Trash')).toBeTruthy();
    expect((await rowOf('w3')).querySelector('[data-trashed-file]')).toBeNull();
    await waitFor(() =>
      expect(document.querySelector('[data-card="in-chair"] [data-row="c1"] [data-trashed-file]')).not.toBeNull(),
    );

    fireEvent.click(within(trashed).getByRole('button', { name: /^In chair — / }));
    const dialog = await screen.findByRole('dialog', { name: /Start treatment/ });
    await within(dialog).findByRole('option', { name: 'Dr Ali' });
    expect(dialog.textContent).toContain('Restore the file from the Trash first.');
    expect((within(dialog).getByRole('button', { name: 'In chair' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));

    // A file trashed on another computer after the list was read: the command's refusal says the same.
    bridge.answer('appointment_set_status', {
      error: { code: 'patient_in_trash', message: 'validation failed: patient_in_trash' },
    });
    fireEvent.click(within(await rowOf('w3')).getByRole('button', { name: /^In chair — / }));
    const again = await screen.findByRole('dialog', { name: /Start treatment/ });
    await within(again).findByRole('option', { name: 'Dr Ali' });
    fireEvent.click(within(again).getByRole('button', { name: 'In chair' }));
    await screen.findByText('Restore the file from the Trash first.');
    expect(bridge.count('appointment_set_status')).toBe(1);
  });

  it.each([
    [
      'the next one in the chair',
      ['c1', 'c2'],
      true,
      () => within(chairRow('c2')).getByRole('button', { name: /^Done — / }),
    ],
    ['seating the first one waiting', ['c1'], true, () => screen.getByRole('button', { name: 'In chair — Sara' })],
    ['the heading of the chairs', ['c1'], false, () => screen.getByRole('heading', { name: /^In the chair/ })],
  ])('puts the focus on %s once “Done” empties a chair', async (_what, chairs, anyWaiting, next) => {
    if (!anyWaiting) queue = [];
    queue.push(...chairs.map((id) => appointmentRow(id, { status: 'in_chair', inChairAt: NOW })));
    bridge.answer('appointment_set_status', (args) => {
      queue = queue.filter((row) => row.id !== args.id);
      return { ok: null };
    });
    show();
    const done = await waitFor(() => within(chairRow('c1')).getByRole('button', { name: /^Done — / }));
    done.focus();
    fireEvent.click(done);
    await waitFor(() => expect(document.querySelector('[data-card="in-chair"] [data-row="c1"]')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(next()));
  });

  it('seats with only the status change when nothing changed', async () => {
    show();
    fireEvent.click(within(await rowOf('w2')).getByRole('button', { name: /^In chair — / }));
    const dialog = await screen.findByRole('dialog', { name: /Start treatment/ });
    await within(dialog).findByRole('option', { name: 'Dr Ali' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'In chair' }));
    await screen.findByText('Now in the chair.');
    expect(bridge.count('appointment_assign')).toBe(0);
  });

  it('registers a walk-in with a name only', async () => {
    show();
    await rowOf('w1');
    fireEvent.click(screen.getByRole('button', { name: 'Add walk-in' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add walk-in' });
    fireEvent.click(within(dialog).getByLabelText('New person (no file yet)'));
    fireEvent.change(await within(dialog).findByLabelText('Name'), { target: { value: '  Omar ' } });
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Add to queue' }));
    });
    await screen.findByText('Added to the waiting room.');
    expect(bridge.calls.find((call) => call.command === 'walkin_add')!.args.input).toEqual({
      patientId: null,
      walkinName: 'Omar',
      walkinPhone: null,
      doctorId: null,
      procedureId: null,
      reason: null,
      notes: null,
      durationMin: null,
    });
  });
});
