import {
  createHashHistory,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
  type AnyRouter,
} from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { AppointmentDialog, buildInput, initialValues } from './AppointmentDialog';
import { issueText, STATUSES, whoOf, type BookingCheck } from '../../shared/appointments/appointment_parts';

const prefs = { lang: 'en' as const, digits: 'latn' as const, timeZone: 'Africa/Cairo' };
// 09:30 in Cairo (UTC+2 in January).
const startAt = Date.UTC(2026, 0, 5, 7, 30);
const other = { appointmentId: 'a-9', startAt, endAt: startAt + 1_800_000, who: 'Mona Adel' };

describe('appointment texts', () => {
  const t = initTranslations('en').t;
  it.each([
    ['doctorBusy', 'The doctor already has Mona Adel at 09:30.'],
    ['chairBusy', 'The chair is taken by Mona Adel at 09:30.'],
    ['patientOverlap', 'This patient already has another appointment at 09:30.'],
    ['outsideHours', "Outside the doctor's working hours."],
    ['doctorOff', 'The doctor is off on this day.'],
    ['clinicClosed', 'The clinic is closed on this day.'],
  ])('names the %s conflict', (kind, text) => {
    const withOther = ['doctorBusy', 'chairBusy', 'patientOverlap'].includes(kind);
    expect(issueText(t, { kind, ...(withOther ? { with: other } : {}) }, prefs).replace(/\u202f/g, ' ')).toBe(text);
  });

  // Keys built from a status or a kind, which the literal-key check cannot see.
  it.each([
    ['status', STATUSES],
    ['action', ['arrived', 'in_chair', 'done', 'no_show', 'cancelled']],
    ['changed', ['arrived', 'in_chair', 'done', 'no_show', 'cancelled']],
    ['issue', ['doctorBusy', 'chairBusy', 'patientOverlap', 'outsideHours', 'doctorOff', 'clinicClosed']],
  ] as const)('has a text for every appt.%s key in both languages', (group, names) => {
    for (const language of ['en', 'ar'] as const) {
      const i18n = initTranslations(language);
      for (const name of names) expect(i18n.exists(`appt.${group}.${name}`, { fallbackLng: [] })).toBe(true);
    }
  });

  it('names whom an appointment is for in the interface language', () => {
    const patient = { id: 'p', fileNumber: 1, nameAr: 'منى', nameEn: 'Mona', phone: null };
    expect(whoOf({ patient, walkinName: null }, 'ar', 'Walk-in')).toBe('منى');
    expect(whoOf({ patient: { ...patient, nameAr: null }, walkinName: null }, 'ar', 'Walk-in')).toBe('Mona');
    expect(whoOf({ patient: null, walkinName: 'Sara' }, 'en', 'Walk-in')).toBe('Sara');
    expect(whoOf({ patient: null, walkinName: null }, 'en', 'Walk-in')).toBe('Walk-in');
  });
});

describe('booking input', () => {
  it('sends nulls for empty fields and drops the other mode', () => {
    const values = {
      ...initialValues(undefined, { date: '2026-01-05', startMin: 570, doctorId: 'd1' }, 30),
      mode: 'walkin' as const,
      walkinName: '  Sara ',
      patientId: 'p1',
    };
    expect(buildInput(values, 'a-0')).toEqual({
      patientId: null,
      walkinName: 'Sara',
      walkinPhone: null,
      doctorId: 'd1',
      chairId: null,
      date: '2026-01-05',
      startMin: 570,
      durationMin: 30,
      procedureId: null,
      reason: null,
      notes: null,
      followUpOf: 'a-0',
    });
    expect(buildInput({ ...values, time: '' }, null)).toBeNull();
    expect(buildInput({ ...values, durationMin: NaN }, null)).toBeNull();
  });
});

describe('appointment dialog', () => {
  let bridge: FakeBridge;
  let check: BookingCheck;
  beforeEach(() => {
    bridge = installFakeBridge();
    check = { blocking: [], warnings: [] };
    bridge.answer('settings_get', { ok: { settings: { slotMinutes: 15, defaultDurationMin: 30 } } });
    bridge.answer('doctors_list', { ok: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: '#0ea5e9' }] });
    bridge.answer('chairs_list', { ok: [] });
    bridge.answer('procedures_list', { ok: [{ id: 'pr1', nameAr: 'حشو', nameEn: 'Filling', defaultDurationMin: 45 }] });
    bridge.answer('appointment_check', () => ({ ok: check }));
    bridge.answer('appointment_create', { ok: 'a-1' });
    bridge.answer('patients_search', {
      ok: { items: [{ id: 'p1', fileNumber: 12, nameAr: 'منى', nameEn: 'Mona Adel', phone: '+201001234567' }] },
    });
  });

  // The dialog over the calendar, reached from another screen; with the
  // page's own kind of history (the address's hash) where Back is walked.
  let router: AnyRouter;
  const open = (prefill = { date: '2026-01-05', startMin: 570, doctorId: 'd1' }, pageHistory = false) => {
    const root = createRootRoute();
    if (pageHistory) window.location.hash = '#/before';
    router = createRouter({
      routeTree: root.addChildren([
        createRoute({ getParentRoute: () => root, path: '/before', component: () => <h1>Before</h1> }),
        createRoute({
          getParentRoute: () => root,
          path: '/calendar',
          component: () => <AppointmentDialog prefill={prefill} onClose={() => {}} />,
        }),
      ]),
      history: pageHistory ? createHashHistory() : createMemoryHistory({ initialEntries: ['/calendar'] }),
    });
    const view = renderScreen(<RouterProvider router={router} />, { language: 'en', bootstrap: testBootstrap() });
    if (pageHistory) void router.navigate({ to: '/calendar' });
    return view;
  };

  const choosePatient = async () => {
    fireEvent.change(await screen.findByPlaceholderText('Search by name, phone, national ID or file number'), {
      target: { value: 'mon' },
    });
    fireEvent.click(await screen.findByRole('option', { name: /Mona Adel/ }));
    await screen.findByText('File 12');
  };

  it('asks before Back drops a typed booking, and keeps it when the user stays', async () => {
    const view = open(undefined, true);
    await screen.findByRole('option', { name: 'Dr Ali' });
    fireEvent.change(screen.getByLabelText('Reason'), { target: { value: 'Pain upper left' } });
    await act(async () => window.history.back());
    const asked = await screen.findByRole('dialog', { name: 'Confirm' });
    expect(asked.textContent).toContain('Discard the changes you have not saved?');
    fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Confirm' })).toBeNull());
    expect(router.state.location.pathname).toBe('/calendar');
    expect((screen.getByLabelText('Reason') as HTMLInputElement).value).toBe('Pain upper left');

    await act(async () => window.history.back());
    fireEvent.click(
      within(await screen.findByRole('dialog', { name: 'Confirm' })).getByRole('button', { name: 'Discard changes' }),
    );
    await screen.findByRole('heading', { name: 'Before' });
    view.unmount();
  });

  it('walks the patient results with the arrows and picks one with Enter, without booking', async () => {
    open();
    await screen.findByRole('option', { name: 'Dr Ali' });
    const field = screen.getByRole('combobox', { name: 'Patient file' });
    fireEvent.change(field, { target: { value: 'mon' } });
    const first = await screen.findByRole('option', { name: /Mona Adel/ });
    expect(first.getAttribute('aria-selected')).toBe('true');
    expect(field.getAttribute('aria-activedescendant')).toBe(first.id);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(field.getAttribute('aria-activedescendant')).toBe(first.id);
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('File 12');
    expect(bridge.count('appointment_create')).toBe(0);
  });

  it('opens in the patient search, moves to the doctor after a pick and back to the search on "Change patient"', async () => {
    open();
    await screen.findByRole('option', { name: 'Dr Ali' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Patient file' })));
    await choosePatient();
    expect(document.activeElement).toBe(screen.getByLabelText('Doctor'));
    fireEvent.click(screen.getByRole('button', { name: 'Choose another patient' }));
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Patient file' }));
  });

  it('opens on the doctor when the patient is already chosen', async () => {
    const patient = { id: 'p1', fileNumber: 12, nameAr: 'منى', nameEn: 'Mona Adel', phone: null };
    open({ date: '2026-01-05', startMin: 570, doctorId: 'd1', patient } as never);
    await screen.findByText('File 12');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Doctor')));
  });

  it('books a chosen patient at the prefilled slot', async () => {
    open();
    await screen.findByRole('option', { name: 'Dr Ali' });
    await choosePatient();
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    await screen.findByText('Appointment booked.');
    const sent = bridge.calls.find((call) => call.command === 'appointment_create')!.args;
    expect(sent.acceptWarnings).toBe(false);
    expect(sent.input).toMatchObject({
      patientId: 'p1',
      doctorId: 'd1',
      date: '2026-01-05',
      startMin: 570,
      durationMin: 30,
      followUpOf: null,
    });
  });

  it('keeps Book disabled while the doctor is busy', async () => {
    check = {
      blocking: [{ kind: 'doctorBusy', with: { appointmentId: 'a-9', startAt, endAt: startAt, who: 'Sara' } }],
      warnings: [],
    };
    open();
    expect(await screen.findByText(/The doctor already has Sara at/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Book' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('asks to confirm warnings and then sends them accepted', async () => {
    check = { blocking: [], warnings: [{ kind: 'outsideHours' }] };
    open();
    await choosePatient();
    await screen.findByText("Outside the doctor's working hours.");
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    await screen.findByText('Please confirm the warnings above to book anyway.');
    expect(bridge.count('appointment_create')).toBe(0);
    fireEvent.click(screen.getByLabelText('I understand — book anyway'));
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    await screen.findByText('Appointment booked.');
    expect(bridge.calls.find((call) => call.command === 'appointment_create')!.args.acceptWarnings).toBe(true);
  });

  it('shows a conflict that appeared after the check in the dialog', async () => {
    bridge.answer('appointment_create', { error: { code: 'doctor_busy', message: 'doctor busy' } });
    open();
    await screen.findByRole('option', { name: 'Dr Ali' });
    await choosePatient();
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    expect(await screen.findByText('The doctor already has an appointment at this time.')).toBeTruthy();
  });

  it('stops at the field messages and sends nothing', async () => {
    open({ date: '2026-01-05', startMin: 570, doctorId: '' } as never);
    await screen.findByRole('option', { name: 'Dr Ali' });
    fireEvent.click(screen.getByRole('button', { name: 'Book' }));
    expect(await screen.findByText('Choose the patient file.')).toBeTruthy();
    expect(screen.getByText('Choose the doctor who performed this.')).toBeTruthy();
    expect(bridge.count('appointment_create')).toBe(0);
    expect(bridge.count('appointment_check')).toBe(0);
  });

  it('takes the procedure length unless a length was typed', async () => {
    open();
    await screen.findByRole('option', { name: 'Filling' });
    fireEvent.change(screen.getByLabelText('Procedure'), { target: { value: 'pr1' } });
    await waitFor(() => expect((screen.getByLabelText('Minutes') as HTMLInputElement).value).toBe('45'));
  });
});
