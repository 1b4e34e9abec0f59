import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { closePrintDialog, currentPrintRequest } from '../print/request_slot';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { AppointmentDetailsDialog } from './AppointmentDetailsDialog';
import type { AppointmentDetail } from './appointment_types';
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';
import { appointmentRow } from './test_rows';

function InRouter() {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({
        getParentRoute: () => root,
        path: '/',
        component: () => <AppointmentDetailsDialog id="a1" onClose={() => {}} />,
      }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => <p>file</p> }),
      createRoute({ getParentRoute: () => root, path: '/patients/new', component: () => <p>new file</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });
  return <RouterProvider router={router} />;
}

describe('appointment details', () => {
  let bridge: FakeBridge;
  let detail: AppointmentDetail;
  const set = (row: AppointmentRow) => {
    detail = { appointment: row, history: [], undo: null };
  };
  beforeEach(() => {
    bridge = installFakeBridge();
    set(appointmentRow('a1'));
    bridge.answer('appointment_get', () => ({ ok: detail }));
    bridge.answer('doctors_list', { ok: [{ id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: null }] });
    bridge.answer('chairs_list', { ok: [] });
    bridge.answer('procedures_list', { ok: [] });
    bridge.answer('appointment_undo_status', { ok: 'booked' });
    bridge.answer('appointment_set_status', () => {
      detail = {
        appointment: { ...detail.appointment, status: 'arrived' },
        history: [{ id: 'e1', at: Date.UTC(2026, 0, 5, 8), from: 'booked', to: 'arrived', reason: null, undoes: null }],
        undo: { id: 'e1', at: 0, from: 'booked', to: 'arrived', reason: null, undoes: null },
      };
      return { ok: null };
    });
  });

  const show = (isIssuer = true) =>
    renderScreen(<InRouter />, { language: 'en', bootstrap: testBootstrap({ isIssuer }) });
  const buttons = async () => {
    const dialog = await screen.findByRole('dialog', { name: 'Appointment' });
    await within(dialog).findByText('Patient a1');
    return within(dialog)
      .getAllByRole('button')
      .map((button) => button.textContent);
  };

  it('offers the actions of a booked appointment and none of a done one', async () => {
    show();
    expect(await buttons()).toEqual(
      expect.arrayContaining([
        'Arrived',
        'No-show',
        'Cancel appointment',
        'Edit',
        'Book next visit',
        'WhatsApp reminder',
      ]),
    );
  });

  it('opens the appointment card print for this appointment', async () => {
    show();
    await buttons();
    fireEvent.click(screen.getByRole('button', { name: 'Print card' }));
    expect(currentPrintRequest()).toMatchObject({
      kind: 'card',
      docId: 'a1',
      patientId: 'p-a1',
      fileName: 'appointment-card',
      papers: ['a6', 'thermal80'],
    });
    closePrintDialog();
  });

  it('isolates the typed chair name and notes from the labels around them', async () => {
    bridge.answer('chairs_list', { ok: [{ id: 'c1', nameAr: 'كرسي ٢ (الأشعة)', nameEn: null, active: true }] });
    set(appointmentRow('a1', { chairId: 'c1', notes: 'Bring the (old) X-ray' }));
    show();
    const dialog = await screen.findByRole('dialog', { name: 'Appointment' });
    const chair = await within(dialog).findByText('كرسي ٢ (الأشعة)');
    expect(chair.tagName).toBe('BDI');
    expect(within(dialog).getByText('Bring the (old) X-ray').tagName).toBe('BDI');
  });

  it('offers no status action and no edit once done', async () => {
    set(appointmentRow('a1', { status: 'done' }));
    show();
    const shown = await buttons();
    expect(shown).not.toContain('Edit');
    expect(shown).not.toContain('Arrived');
    expect(screen.getByText('Finished. Use “Book next visit” to schedule the follow-up.')).toBeTruthy();
  });

  it('marks arrival, then undoes it back to booked', async () => {
    show();
    await buttons();
    fireEvent.click(screen.getByRole('button', { name: 'Arrived' }));
    await screen.findByText('Marked as arrived.');
    fireEvent.click(await screen.findByRole('button', { name: 'Undo “Arrived”' }));
    await screen.findByText('Change undone — back to “Booked”.');
    expect(bridge.count('appointment_undo_status')).toBe(1);
  });

  it('after a status change and its undo the focus stays on the new status’s first action', async () => {
    bridge.answer('appointment_undo_status', () => {
      set(appointmentRow('a1'));
      return { ok: 'booked' };
    });
    show();
    await buttons();
    fireEvent.click(screen.getByRole('button', { name: 'Arrived' }));
    const undo = await screen.findByRole('button', { name: 'Undo “Arrived”' });
    const firstAction = () => document.querySelector('[data-status-actions] button');
    await waitFor(() => expect(document.activeElement).toBe(firstAction()));
    undo.focus();
    fireEvent.click(undo);
    await screen.findByText('Change undone — back to “Booked”.');
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Arrived'));
    expect(document.activeElement).toBe(firstAction());
  });

  it('lists undo events muted with their own wording', async () => {
    detail = {
      appointment: appointmentRow('a1'),
      history: [
        { id: 'e1', at: 0, from: 'booked', to: 'arrived', reason: null, undoes: null },
        { id: 'e2', at: 0, from: 'arrived', to: 'booked', reason: null, undoes: 'e1' },
      ],
      undo: null,
    };
    show();
    await buttons();
    expect(document.querySelector('[data-event="e2"]')!.textContent).toContain('Undo: Arrived → Booked');
    expect(document.querySelector('[data-event="e1"]')!.textContent).not.toContain('Undo:');
  });

  it('asks for a real reason before cancelling', async () => {
    show();
    await buttons();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel appointment' }));
    const reason = await screen.findByLabelText('Reason for cancelling');
    const confirm = () => screen.getAllByRole('button', { name: 'Cancel appointment' }).at(-1) as HTMLButtonElement;
    fireEvent.change(reason, { target: { value: '   ' } });
    expect(confirm().disabled).toBe(true);
    fireEvent.change(reason, { target: { value: ' called ' } });
    fireEvent.click(confirm());
    await waitFor(() => expect(bridge.count('appointment_set_status')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'appointment_set_status')!.args).toEqual({
      id: 'a1',
      status: 'cancelled',
      reason: 'called',
    });
  });

  it('cancels with Enter in the reason: the reason is a form whose submit is the cancellation', async () => {
    show();
    await buttons();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel appointment' }));
    const reason = await screen.findByLabelText('Reason for cancelling');
    const form = reason.closest('form');
    const confirm = screen.getAllByRole('button', { name: 'Cancel appointment' }).at(-1) as HTMLButtonElement;
    expect(confirm.form).toBe(form);
    expect(screen.getByRole('button', { name: 'Back' })).toBeTruthy();
    await act(async () => fireEvent.submit(form!));
    expect(bridge.count('appointment_set_status')).toBe(0);
    fireEvent.change(reason, { target: { value: 'called' } });
    await act(async () => fireEvent.submit(form!));
    await waitFor(() => expect(bridge.count('appointment_set_status')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'appointment_set_status')!.args).toMatchObject({
      status: 'cancelled',
      reason: 'called',
    });
  });

  it.each([
    [false, false],
    [true, true],
  ])('offers creating a file for a walk-in on an issuing device: %s', async (isIssuer, offered) => {
    set(appointmentRow('a1', { patient: null, walkinName: 'Patient a1' }));
    show(isIssuer);
    const shown = await buttons();
    expect(shown).toContain('Link to patient file');
    expect(shown.includes('Create patient file')).toBe(offered);
    expect(screen.getByText('No patient file yet')).toBeTruthy();
  });
});

describe('reminder dialog', () => {
  it('warns and keeps Open WhatsApp disabled without a usable phone', async () => {
    const bridge = installFakeBridge();
    bridge.answer('appointment_reminder', { ok: { text: 'See you at 10:00', phone: null, url: null } });
    const { ReminderDialog } = await import('./ReminderDialog');
    renderScreen(<ReminderDialog appointment={appointmentRow('a1')} onClose={() => {}} />, {
      language: 'en',
      bootstrap: testBootstrap(),
    });
    expect(await screen.findByText('There is no valid phone number for this patient.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Open WhatsApp' }) as HTMLButtonElement).disabled).toBe(true);
    expect(bridge.calls.find((call) => call.command === 'appointment_reminder')!.args).toEqual({
      id: 'a1',
      lang: 'en',
    });
  });
});
