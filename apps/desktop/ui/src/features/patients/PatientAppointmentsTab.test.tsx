import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';
import { appointmentRow } from '../appointments/test_rows';
import type { PatientRecord } from '../../shared/patients/patient_record';
import { bookingPrefill, PatientAppointmentsTab, splitAppointments } from './PatientAppointmentsTab';

const NOW = Date.UTC(2026, 0, 5, 12, 0);
const HOUR = 3_600_000;
const patient = { id: 'p1', fileNumber: 12, nameAr: 'منى', nameEn: 'Mona', phones: [{ national: '01001234567', label: null }] } as unknown as PatientRecord;

describe('patient appointment lists', () => {
  it('keeps bookings upcoming for twelve hours after their end', () => {
    const rows = [
      appointmentRow('ended11', { endAt: NOW - 11 * HOUR, startAt: NOW - 11.5 * HOUR }),
      appointmentRow('ended13', { endAt: NOW - 13 * HOUR, startAt: NOW - 13.5 * HOUR }),
      appointmentRow('chair', { status: 'in_chair', endAt: null, startAt: null }),
      appointmentRow('cancelled', { status: 'cancelled', endAt: NOW + 100 * HOUR }),
    ];
    const { upcoming, history } = splitAppointments(rows, NOW);
    expect(upcoming.map((row) => row.id)).toEqual(['chair', 'ended11']);
    expect(history.map((row) => row.id)).toEqual(['ended13', 'cancelled']);
  });

  it('books the next visit from the latest done appointment with this file as patient', () => {
    const rows = [appointmentRow('b', { status: 'booked' }), appointmentRow('d', { status: 'done', startMin: 660, chairId: 'c1' })];
    expect(bookingPrefill(rows, patient, '2026-01-05')).toMatchObject({ date: '2026-01-05', startMin: 660, chairId: 'c1', followUpOf: 'd', patient: { id: 'p1', phone: '01001234567' } });
    expect(bookingPrefill([], patient, '2026-01-05')).toEqual({ date: '2026-01-05', startMin: 600, patient: { id: 'p1', fileNumber: 12, nameAr: 'منى', nameEn: 'Mona', phone: '01001234567' } });
  });
});

describe('patient appointments tab', () => {
  let bridge: FakeBridge;
  let rows: AppointmentRow[];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    bridge = installFakeBridge();
    rows = [];
    bridge.answer('patient_appointments', () => ({ ok: rows }));
    bridge.answer('patient_unlinked_walkins', { ok: [appointmentRow('w1', { kind: 'walk_in', patient: null, walkinName: 'Mona walk-in', date: '2026-01-04' })] });
    bridge.answer('appointment_link_patient', { ok: null });
    for (const command of ['doctors_list', 'chairs_list', 'procedures_list']) bridge.answer(command, { ok: [] });
    bridge.answer('settings_get', { ok: { settings: {} } });
    bridge.answer('appointment_check', { ok: { blocking: [], warnings: [] } });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = (locked = false) => {
    const root = createRootRoute();
    const router = createRouter({
      routeTree: root.addChildren([createRoute({ getParentRoute: () => root, path: '/', component: () => <PatientAppointmentsTab patient={patient} locked={locked} /> })]),
      history: createMemoryHistory({ initialEntries: ['/'] }),
    });
    return renderScreen(<RouterProvider router={router} />, { language: 'en', bootstrap: testBootstrap() });
  };

  it('links a walk-in that carries the patient phone', async () => {
    show();
    const line = await waitFor(() => {
      const found = document.querySelector('[data-walkin="w1"]');
      if (!found) throw new Error('no walk-in');
      return found as HTMLElement;
    });
    fireEvent.click(within(line).getByRole('button', { name: 'Link' }));
    await screen.findByText('Linked to the patient file.');
    expect(bridge.calls.find((call) => call.command === 'appointment_link_patient')!.args).toEqual({ id: 'w1', patientId: 'p1' });
  });

  it('opens a new appointment for today at 10:00 when there are none', async () => {
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'New appointment' }));
    const dialog = await screen.findByRole('dialog', { name: 'New appointment' });
    expect(within(dialog).getByText('File 12')).toBeTruthy();
  });

  it('opens a row from the keyboard through the button of its time', async () => {
    rows = [appointmentRow('a1', { date: '2026-01-12', startMin: 600, status: 'booked' })];
    bridge.answer('appointment_get', { ok: appointmentRow('a1', { date: '2026-01-12', startMin: 600, status: 'booked' }) });
    show();
    const row = await waitFor(() => {
      const found = document.querySelector('[data-appointment="a1"]');
      if (!found) throw new Error('no row');
      return found as HTMLElement;
    });
    const open = within(row).getByRole('button');
    expect(open.textContent).toMatch(/10:00/);
    open.focus();
    expect(document.activeElement).toBe(open);
    fireEvent.click(open);
    await screen.findByRole('dialog');
    expect(bridge.count('appointment_get')).toBe(1);
  });

  it('offers no booking and asks for no walk-ins on a locked file', async () => {
    show(true);
    await screen.findByText('No upcoming appointments.');
    expect(screen.queryByRole('button', { name: 'New appointment' })).toBeNull();
    expect(bridge.count('patient_unlinked_walkins')).toBe(0);
  });
});
