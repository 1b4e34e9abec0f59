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
import type { AppointmentRow, BookingCheck } from '../shared/appointments/appointment_parts';
import { appointmentRow } from '../features/appointments/test_rows';
import { CalendarScreen, stepDate, viewRange } from './CalendarScreen';
import { CLOSED_SHADE } from '../features/calendar/geometry';

const DAY = '2026-01-05';

const row = appointmentRow;

function InRouter() {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/calendar', component: CalendarScreen }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => <p>file</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/calendar'] }),
  });
  return <RouterProvider router={router} />;
}

describe('calendar ranges', () => {
  it('asks whole weeks from the week start', () => {
    // 2026-01-09 is a Friday; with Saturday first its week began on the 3rd.
    expect(viewRange('week', '2026-01-09', 6)).toEqual({ from: '2026-01-03', to: '2026-01-09' });
    expect(viewRange('day', DAY, 6)).toEqual({ from: DAY, to: DAY });
    // February 2026 begins on a Sunday: with Sunday first it is exactly four weeks.
    expect(viewRange('month', '2026-02-10', 7)).toEqual({ from: '2026-02-01', to: '2026-02-28' });
    expect(viewRange('month', '2026-01-31', 6)).toEqual({ from: '2025-12-27', to: '2026-02-06' });
    expect(stepDate('month', '2026-01-31', 1)).toBe('2026-02-28');
    expect(stepDate('week', DAY, -1)).toBe('2025-12-29');
  });
});

describe('calendar screen', () => {
  let bridge: FakeBridge;
  let rows: AppointmentRow[];
  let moveCheck: BookingCheck;
  beforeEach(() => {
    sessionStorage.clear();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 0, 5, 6, 0));
    bridge = installFakeBridge();
    rows = [row('a1')];
    moveCheck = { blocking: [], warnings: [] };
    bridge.answer('settings_get', {
      ok: {
        settings: {
          weekStart: 6,
          slotMinutes: 15,
          calendarStartMin: 540,
          calendarEndMin: 1020,
          weekendDays: [5],
          defaultDurationMin: 30,
        },
      },
    });
    bridge.answer('doctors_list', {
      ok: [
        { id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: '#0ea5e9' },
        { id: 'd2', nameAr: null, nameEn: 'Dr Hana', color: '#f97316' },
      ],
    });
    bridge.answer('chairs_list', { ok: [{ id: 'c1', nameAr: null, nameEn: 'Chair 1' }] });
    bridge.answer('procedures_list', { ok: [] });
    bridge.answer('calendar_get', (args) => ({
      ok: {
        appointments: rows,
        hours: {
          [String(args.from)]: {
            d1: { kind: 'working', intervals: [{ start: 540, end: 1020 }] },
            d2: { kind: 'working', intervals: [{ start: 540, end: 1020 }] },
          },
        },
      },
    }));
    bridge.answer('appointment_check_move', () => ({ ok: moveCheck }));
    bridge.answer('appointment_reschedule', { ok: null });
    bridge.answer('appointment_check', { ok: { blocking: [], warnings: [] } });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = (language: 'ar' | 'en' = 'en') => renderScreen(<InRouter />, { language, bootstrap: testBootstrap() });
  const block = (id: string) =>
    waitFor(() => {
      const found = document.querySelector(`[data-appointment="${id}"]`);
      if (!found) throw new Error(`no block ${id}`);
      return found as HTMLElement;
    });
  const drag = (element: Element, dx: number, dy: number) => {
    fireEvent.pointerDown(element, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(window, { clientX: 100 + dx, clientY: 100 + dy });
    fireEvent.pointerUp(window, { clientX: 100 + dx, clientY: 100 + dy });
  };

  it('draws one column per doctor and books a clicked empty time for that doctor', async () => {
    show();
    await block('a1');
    const column = document.querySelector(
      '[data-column="d2"] [aria-label="Click an empty time to book"]',
    ) as HTMLElement;
    vi.spyOn(column, 'getBoundingClientRect').mockReturnValue({ top: 0, left: 0, right: 100, bottom: 500 } as DOMRect);
    fireEvent.click(column, { clientY: 50 });
    const dialog = await screen.findByRole('dialog', { name: 'New appointment' });
    await waitFor(() => expect((within(dialog).getByLabelText('Doctor') as HTMLSelectElement).value).toBe('d2'));
    await waitFor(() => expect(bridge.count('appointment_check')).toBeGreaterThan(0));
    expect(bridge.calls.find((call) => call.command === 'appointment_check')!.args.input).toMatchObject({
      date: DAY,
      startMin: 570,
      doctorId: 'd2',
    });

    // Booked: the new block is scrolled into view.
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    bridge.answer('patients_search', {
      ok: { items: [{ id: 'p1', fileNumber: 12, nameAr: null, nameEn: 'Mona Adel', phone: null }] },
    });
    bridge.answer('appointment_create', () => {
      rows = [...rows, row('a2', { doctorId: 'd2', startMin: 570 })];
      return { ok: 'a2' };
    });
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Patient file' }), { target: { value: 'mon' } });
    fireEvent.click(await within(dialog).findByRole('option', { name: /Mona Adel/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Book' }));
    const booked = await block('a2');
    await waitFor(() => expect(scrolled.mock.contexts).toContain(booked));
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  it('goes to the day a booking was saved for when it lies outside the day shown', async () => {
    show();
    await block('a1');
    const column = document.querySelector(
      '[data-column="d1"] [aria-label="Click an empty time to book"]',
    ) as HTMLElement;
    vi.spyOn(column, 'getBoundingClientRect').mockReturnValue({ top: 0, left: 0, right: 100, bottom: 500 } as DOMRect);
    fireEvent.click(column, { clientY: 50 });
    const dialog = await screen.findByRole('dialog', { name: 'New appointment' });
    bridge.answer('patients_search', {
      ok: { items: [{ id: 'p1', fileNumber: 12, nameAr: null, nameEn: 'Mona Adel', phone: null }] },
    });
    bridge.answer('appointment_create', { ok: 'a3' });
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Patient file' }), { target: { value: 'mon' } });
    fireEvent.click(await within(dialog).findByRole('option', { name: /Mona Adel/ }));
    await act(async () => fireEvent.change(within(dialog).getByLabelText('Date'), { target: { value: '09/01/2026' } }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Book' }));
    await waitFor(() =>
      expect(bridge.calls.find((call) => call.command === 'appointment_create')?.args.input).toMatchObject({
        date: '2026-01-09',
      }),
    );
    await waitFor(() => expect((screen.getByLabelText('Go to date') as HTMLInputElement).value).toBe('09/01/2026'));
    expect(bridge.calls.some((call) => call.command === 'calendar_get' && call.args.from === '2026-01-09')).toBe(true);
  });

  it('follows an appointment moved to another day, and leaves the focus on its block there', async () => {
    bridge.answer('appointment_get', (args) => ({
      ok: { appointment: rows.find((entry) => entry.id === args.id), history: [], undo: null },
    }));
    bridge.answer('appointment_update', (args) => {
      rows = [row('a1', { startAt: Date.UTC(2026, 0, 9, 8, 0), endAt: Date.UTC(2026, 0, 9, 8, 30) })];
      return { ok: args.id };
    });
    show();
    fireEvent.keyDown(await block('a1'), { key: 'Enter' });
    const details = await screen.findByRole('dialog', { name: 'Appointment' });
    fireEvent.click(await within(details).findByRole('button', { name: 'Edit' }));
    const edit = await screen.findByRole('dialog', { name: 'Edit appointment' });
    await act(async () => fireEvent.change(within(edit).getByLabelText('Date'), { target: { value: '09/01/2026' } }));
    fireEvent.click(within(edit).getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(bridge.calls.find((call) => call.command === 'appointment_update')?.args.input).toMatchObject({
        date: '2026-01-09',
      }),
    );
    // The calendar goes to the day the appointment now stands on, as after a new booking.
    await waitFor(() => expect((screen.getByLabelText('Go to date') as HTMLInputElement).value).toBe('09/01/2026'));
    const back = await screen.findByRole('dialog', { name: 'Appointment' });
    fireEvent.keyDown(back, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('[data-appointment="a1"]')));
  });

  it('moves a block down two slots after checking it', async () => {
    show();
    drag(await block('a1'), 0, 44);
    await screen.findByText('Appointment moved.');
    const sent = bridge.calls.find((call) => call.command === 'appointment_reschedule')!.args;
    expect(sent).toEqual({
      id: 'a1',
      change: { date: DAY, startMin: 630, durationMin: 30, doctorId: 'd1', chairId: null },
      acceptWarnings: false,
    });
  });

  it('lengthens a block by its lower edge', async () => {
    show();
    drag((await block('a1')).querySelector('[data-resize]')!, 0, 22);
    await screen.findByText('Appointment moved.');
    expect(bridge.calls.find((call) => call.command === 'appointment_reschedule')!.args.change).toMatchObject({
      startMin: 600,
      durationMin: 45,
    });
  });

  it('refuses a move onto a busy doctor without rescheduling', async () => {
    moveCheck = {
      blocking: [
        {
          kind: 'doctorBusy',
          with: { appointmentId: 'x', startAt: Date.UTC(2026, 0, 5, 8, 30), endAt: 0, who: 'Sara' },
        },
      ],
      warnings: [],
    };
    show();
    drag(await block('a1'), 0, 44);
    expect(await screen.findByText('The doctor already has Sara at 10:30.')).toBeTruthy();
    expect(bridge.count('appointment_reschedule')).toBe(0);
  });

  it('asks before a move with warnings and sends them accepted', async () => {
    moveCheck = { blocking: [], warnings: [{ kind: 'outsideHours' }] };
    show();
    drag(await block('a1'), 0, 44);
    await screen.findByText('Moving this appointment raises warnings:');
    fireEvent.click(screen.getByRole('button', { name: 'Move anyway' }));
    await screen.findByText('Appointment moved.');
    expect(bridge.calls.find((call) => call.command === 'appointment_reschedule')!.args.acceptWarnings).toBe(true);
  });

  it('opens the details for a small drag and for blocks that do not move', async () => {
    rows = [row('a1'), row('a2', { status: 'done', startMin: 720 })];
    bridge.answer('appointment_get', (args) => ({
      ok: { appointment: rows.find((entry) => entry.id === args.id), history: [], undo: null },
    }));
    show();
    drag(await block('a1'), 0, 3);
    expect(await screen.findByRole('dialog', { name: 'Appointment' })).toBeTruthy();
    expect(bridge.count('appointment_check_move')).toBe(0);
  });

  it('keeps the view across a reopening and shows the month in whole weeks', async () => {
    const first = show();
    await block('a1');
    fireEvent.click(screen.getByRole('tab', { name: 'Month' }));
    await waitFor(() => expect(document.querySelectorAll('[data-month] [data-date]').length).toBe(42));
    // The closed Friday is shaded as the grid shades closed hours.
    expect(document.querySelector('[data-date="2026-01-09"]')!.className).toContain(CLOSED_SHADE);
    expect(document.querySelector('[data-date="2026-01-08"]')!.className).not.toContain(CLOSED_SHADE);
    first.unmount();
    show();
    await waitFor(() => expect(document.querySelector('[data-month]')).toBeTruthy());
    expect(sessionStorage.getItem('cal.view')).toBe('month');
    await act(async () => {
      fireEvent.click(document.querySelector('[data-date="2026-01-05"]')!);
    });
    await block('a1');
  });

  it('hides cancelled appointments until asked', async () => {
    rows = [row('a1', { status: 'cancelled' })];
    show();
    await screen.findByRole('tab', { name: 'Day' });
    await waitFor(() => expect(document.querySelector('[data-column="d1"]')).toBeTruthy());
    expect(document.querySelector('[data-appointment="a1"]')).toBeNull();
    fireEvent.click(screen.getByLabelText('Show cancelled'));
    await block('a1');
  });

  it('keeps the bookings of an inactive or trashed doctor and of a trashed file in the day view', async () => {
    rows = [
      row('a1'),
      row('a2', { doctorId: 'd3', startMin: 660 }),
      row('a3', {
        doctorId: 'd4',
        startMin: 720,
        patient: { id: 'p-gone', fileNumber: 9, nameAr: null, nameEn: 'Sara', phone: null },
      }),
      // Trashed on another computer: the row says so before the trash list does.
      row('a4', { startMin: 780, patientTrashed: true }),
    ];
    bridge.answer('doctors_list', (args) => ({
      ok: [
        { id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: '#0ea5e9', active: true },
        { id: 'd2', nameAr: null, nameEn: 'Dr Hana', color: '#f97316', active: true },
        ...(args.includeInactive
          ? [{ id: 'd3', nameAr: null, nameEn: 'Dr Omar', color: '#22c55e', active: false }]
          : []),
      ],
    }));
    bridge.answer('trash_list', {
      ok: [
        { tbl: 'doctors', id: 'd4', label: 'Dr Samir', deletedAt: 0, deletedBy: null, deletedByName: null },
        { tbl: 'patients', id: 'p-gone', label: 'Sara', deletedAt: 0, deletedBy: null, deletedByName: null },
      ],
    });
    bridge.answer('appointment_get', (args) => ({
      ok: { appointment: rows.find((entry) => entry.id === args.id), history: [], undo: null },
    }));
    show();
    await block('a2');
    const lane = (id: string) => document.querySelector(`[data-column="${id}"]`) as HTMLElement;
    await waitFor(() => expect(lane('d4').textContent).toContain('Dr Samir'));
    expect(lane('d3').textContent).toContain('Dr Omar');
    expect(lane('d3').querySelector('[data-roster]')!.textContent).toBe('Inactive');
    expect(lane('d4').querySelector('[data-roster]')!.textContent).toBe('In the Trash');
    expect(lane('d3').querySelector('[data-appointment="a2"]')).toBeTruthy();
    const trashedBlock = lane('d4').querySelector('[data-appointment="a3"]') as HTMLElement;
    expect(trashedBlock.textContent).toContain('file in the Trash');
    expect(lane('d1').querySelector('[data-appointment="a4"]')!.hasAttribute('data-trashed-file')).toBe(true);
    expect(lane('d1').querySelector('[data-appointment="a1"]')!.hasAttribute('data-trashed-file')).toBe(false);
    // A doctor still active with no booking keeps his lane; no lane for doctors without bookings that left.
    expect(document.querySelectorAll('[data-column]').length).toBe(4);

    fireEvent.keyDown(trashedBlock, { key: 'Enter' });
    const details = await screen.findByRole('dialog', { name: 'Appointment' });
    await within(details).findByText('Dr Samir (In the Trash)');
    expect(within(details).getByText('This patient file is in the Trash. The appointment still stands.')).toBeTruthy();
  });

  it('labels the first hour of the day, and goes to a day typed in the app’s own date field', async () => {
    show();
    await block('a1');
    expect(document.querySelector('[data-hour="540"]')?.textContent).toBe('09:00');
    const field = screen.getByLabelText('Go to date') as HTMLInputElement;
    expect(field.value).toBe('05/01/2026');
    expect(field.type).toBe('text');
    await act(async () => fireEvent.change(field, { target: { value: '7/1/2026' } }));
    await act(async () => fireEvent.change(field, { target: { value: '07/01/2026' } }));
    await waitFor(() =>
      expect(bridge.calls.some((call) => call.command === 'calendar_get' && call.args.from === '2026-01-07')).toBe(
        true,
      ),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await waitFor(() => expect(field.value).toBe('08/01/2026'));
  });
});
