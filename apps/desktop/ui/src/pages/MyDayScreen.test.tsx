import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { renderScreen, testBootstrap } from '../test/render_screen';
import type { AppointmentRow } from '../shared/appointments/appointment_parts';
import { appointmentRow } from '../features/appointments/test_rows';
import { dayBoard, startingDoctor } from '../features/today/my_day';
import { MyDayScreen } from './MyDayScreen';

const NOW = Date.UTC(2026, 0, 5, 9, 0);
const at = (hour: number) => Date.UTC(2026, 0, 5, hour, 0);

function booked(id: string, doctorId: string, startHour: number): AppointmentRow {
  return appointmentRow(id, {
    doctorId,
    startAt: at(startHour),
    endAt: at(startHour) + 1_800_000,
    startMin: (startHour + 2) * 60,
  });
}

describe('day board', () => {
  const walkIn = appointmentRow('w', {
    status: 'arrived',
    doctorId: null,
    patient: null,
    walkinName: 'Sara',
    arrivedAt: NOW,
  });

  it('shows a waiting walk-in without a doctor on every board', () => {
    for (const doctor of ['d1', 'd2', '']) expect(dayBoard([], [walkIn], doctor, NOW).next?.id).toBe('w');
  });

  it('keeps ended bookings out of later and makes the earliest later one next', () => {
    const board = dayBoard(
      [booked('past', 'd1', 7), booked('soon', 'd1', 10), booked('after', 'd1', 12), booked('other', 'd2', 10)],
      [],
      'd1',
      NOW,
    );
    expect(board.next?.id).toBe('soon');
    expect(board.later.map((row) => row.id)).toEqual(['after']);
  });

  it('puts the first waiting person next before any booking', () => {
    const board = dayBoard([booked('soon', 'd1', 10)], [walkIn], 'd1', NOW);
    expect(board.next?.id).toBe('w');
    expect(board.later.map((row) => row.id)).toEqual(['soon']);
  });

  it.each([
    ['d2', 'd1', ['d1', 'd2'], 'd2'],
    [null, 'd2', ['d1', 'd2'], 'd2'],
    [null, '', ['d1'], ''],
    [null, 'gone', ['d1', 'd2'], 'd1'],
    [null, null, [], ''],
  ])('starts on own %s, stored %s', (own, stored, active, expected) => {
    expect(startingDoctor(own, stored, active)).toBe(expected);
  });
});

describe('my day screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    sessionStorage.clear();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    bridge = installFakeBridge();
    bridge.answer('doctor_for_me', { ok: { id: 'd2', nameAr: null, nameEn: 'Dr Hana' } });
    bridge.answer('doctors_list', {
      ok: [
        { id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: null },
        { id: 'd2', nameAr: null, nameEn: 'Dr Hana', color: null },
      ],
    });
    bridge.answer('chairs_list', { ok: [] });
    bridge.answer('procedures_list', { ok: [] });
    bridge.answer('queue_list', { ok: [] });
    bridge.answer('calendar_get', {
      ok: { appointments: [booked('a1', 'd1', 10), booked('a2', 'd2', 11)], hours: {} },
    });
    bridge.answer('alerts_get', { ok: { auto: [], manual: [] } });
    bridge.answer('appointment_set_status', { ok: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function InRouter() {
    const root = createRootRoute();
    const router = createRouter({
      routeTree: root.addChildren([
        createRoute({ getParentRoute: () => root, path: '/today', component: MyDayScreen }),
        createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => <p>file</p> }),
      ]),
      history: createMemoryHistory({ initialEntries: ['/today'] }),
    });
    return <RouterProvider router={router} />;
  }

  it('starts on the linked doctor and marks the next booking arrived', async () => {
    renderScreen(<InRouter />, { language: 'en', bootstrap: testBootstrap() });
    const next = await waitFor(() => {
      const card = document.querySelector('[data-card="next"] [data-entry="a2"]');
      if (!card) throw new Error('no next entry');
      return card as HTMLElement;
    });
    fireEvent.click(within(next).getByRole('button', { name: 'Arrived — Patient a2' }));
    await screen.findByText('Marked as arrived.');
    expect(bridge.calls.find((call) => call.command === 'appointment_set_status')!.args).toEqual({
      id: 'a2',
      status: 'arrived',
      reason: null,
    });
    fireEvent.change(screen.getByLabelText('Doctor'), { target: { value: '' } });
    expect(sessionStorage.getItem('today.doctor')).toBe('');
    await waitFor(() => expect(document.querySelector('[data-card="next"] [data-entry="a1"]')).toBeTruthy());
  });

  // Read out of context, each control says whose row it acts on.
  it("names the patient in every row's control, in both languages", async () => {
    bridge.answer('visit_for_appointment', { ok: null });
    bridge.answer('queue_list', { ok: [{ ...booked('a4', 'd2', 9), status: 'arrived', arrivedAt: at(9) }] });
    bridge.answer('calendar_get', {
      ok: {
        appointments: [
          { ...booked('a3', 'd2', 8), status: 'in_chair', inChairAt: at(8) },
          { ...booked('a6', 'd2', 9), status: 'arrived', arrivedAt: at(9) },
          booked('a2', 'd2', 11),
        ],
        hours: {},
      },
    });
    const actions = {
      en: ['Open visit', 'Done', 'In chair', 'Open file'],
      ar: ['فتح الزيارة', 'انتهى', 'على الكرسي', 'فتح الملف'],
    };
    for (const language of ['en', 'ar'] as const) {
      const shown = renderScreen(<InRouter />, { language, bootstrap: testBootstrap() });
      await waitFor(() => expect(document.querySelector('[data-entry="a4"]')).toBeTruthy());
      const names = [...document.querySelectorAll<HTMLElement>('[data-entry]')].flatMap((entry) => {
        const who = `Patient ${entry.getAttribute('data-entry')}`;
        const controls = [...within(entry).queryAllByRole('button'), ...within(entry).queryAllByRole('link')];
        // The patient's own name, which opens the appointment, names itself.
        return controls
          .map((control) => control.getAttribute('aria-label') ?? control.textContent ?? '')
          .filter((name) => name !== who)
          .map((name) => {
            expect(name.endsWith(` — ${who}`), `${language}: ${name}`).toBe(true);
            return name.slice(0, -` — ${who}`.length);
          });
      });
      for (const action of actions[language]) expect(names, language).toContain(action);
      shown.unmount();
    }
  });

  it('marks the patients whose file is in the trash on every card', async () => {
    bridge.answer('queue_list', {
      ok: [{ ...booked('a4', 'd2', 9), status: 'arrived', arrivedAt: at(9), patientTrashed: true }],
    });
    bridge.answer('calendar_get', {
      ok: {
        appointments: [
          { ...booked('a3', 'd2', 8), status: 'in_chair', inChairAt: at(8), patientTrashed: true },
          { ...booked('a5', 'd2', 12), patientTrashed: true },
          booked('a2', 'd2', 11),
        ],
        hours: {},
      },
    });
    renderScreen(<InRouter />, { language: 'ar', bootstrap: testBootstrap() });
    await waitFor(() => expect(document.querySelector('[data-entry="a5"]')).toBeTruthy());
    const marked = [...document.querySelectorAll('[data-entry]')]
      .filter((entry) => entry.querySelector('[data-trashed-file]')?.textContent === 'الملف في سلة المحذوفات')
      .map((entry) => entry.getAttribute('data-entry'));
    expect(marked).toEqual(['a3', 'a4', 'a5']);
  });

  it('puts the focus on the next "Done" once a patient is done, then on the next patient\'s action', async () => {
    let appointments = [
      { ...booked('a3', 'd2', 8), status: 'in_chair' as const, inChairAt: at(8) },
      { ...booked('a4', 'd2', 8), status: 'in_chair' as const, inChairAt: at(8) },
      booked('a2', 'd2', 11),
    ];
    bridge.answer('calendar_get', () => ({ ok: { appointments, hours: {} } }));
    bridge.answer('appointment_set_status', (args) => {
      appointments = appointments.map((row) => (row.id === args.id ? { ...row, status: 'done' as const } : row));
      return { ok: null };
    });
    renderScreen(<InRouter />, { language: 'en', bootstrap: testBootstrap() });
    const done = (id: string) =>
      waitFor(() => {
        const entry = document.querySelector(`[data-card="current"] [data-entry="${id}"]`);
        if (!entry) throw new Error(`no entry ${id}`);
        return within(entry as HTMLElement).getByRole('button', { name: /^Done — / });
      });
    const first = await done('a3');
    first.focus();
    fireEvent.click(first);
    const second = await done('a4');
    await waitFor(() => expect(document.querySelector('[data-entry="a3"]')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(second));
    fireEvent.click(second);
    await waitFor(() => expect(document.querySelector('[data-card="current"] [data-entry="a4"]')).toBeNull());
    await waitFor(() =>
      expect(document.activeElement).toBe(
        within(document.querySelector('[data-card="next"]') as HTMLElement).getAllByRole('button')[0],
      ),
    );
  });
});
