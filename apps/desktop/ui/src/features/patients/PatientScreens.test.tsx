import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
  useSearch,
} from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { validateMergeSearch, validatePatientFileSearch } from '../../lib/routing/search_params';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import type { PatientBrief, PatientRecord } from '../../shared/patients/patient_record';
import { todayInZone } from '../../shared/format/calendar';
import { ageAndGender } from './patient';
import { PatientFileScreen } from '../../pages/PatientFileScreen';
import { PatientsScreen } from './PatientsScreen';

function brief(id: string, change: Partial<PatientBrief> = {}): PatientBrief {
  return {
    id,
    fileNumber: 1000,
    nameAr: 'منى خالد',
    nameEn: 'Mona Khaled',
    gender: 'f',
    dateOfBirth: '1990-05-01',
    nationalId: '29001010123467',
    phone: '01001234567',
    mergedFromFileNumber: null,
    ...change,
  };
}

function record(change: Partial<PatientRecord> = {}): PatientRecord {
  return {
    id: 'p-1',
    fileNumber: 1001,
    nameAr: 'منى خالد',
    nameEn: 'Mona Khaled',
    gender: null,
    dateOfBirth: null,
    nationalId: null,
    address: null,
    categoryId: null,
    categoryNameAr: null,
    categoryNameEn: null,
    notes: null,
    phones: [{ national: '01001234567', label: 'home' }],
    mergedInto: null,
    deleted: false,
    ...change,
  };
}

function Probe() {
  return <p data-testid="probe">{`${window.location.pathname}${JSON.stringify(useSearch({ strict: false }))}`}</p>;
}

function InRouter({ href }: { href: string }) {
  const root = createRootRoute();
  const history = createMemoryHistory({ initialEntries: [href] });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/patients', component: PatientsScreen }),
      createRoute({ getParentRoute: () => root, path: '/patients/new', component: () => <p data-testid="new">new</p> }),
      createRoute({
        getParentRoute: () => root,
        path: '/patients/$id',
        component: PatientFileScreen,
        validateSearch: validatePatientFileSearch,
      }),
      createRoute({
        getParentRoute: () => root,
        path: '/merge',
        component: Probe,
        validateSearch: validateMergeSearch,
      }),
    ]),
    history,
  });
  return <RouterProvider router={router} />;
}

describe('patient texts', () => {
  it('joins age and gender as each language writes lists', () => {
    const t = (key: string, options?: Record<string, unknown>) => (options ? `${key}:${String(options.count)}` : key);
    const today = '2025-03-10';
    expect(ageAndGender(t, 'en', { dateOfBirth: '2000-03-10', gender: 'm' }, today)).toBe(
      'patients.ageYears:25, patients.male',
    );
    expect(ageAndGender(t, 'ar', { dateOfBirth: '2000-03-11', gender: 'f' }, today)).toBe(
      'patients.ageYears:24، patients.female',
    );
    expect(ageAndGender(t, 'en', { dateOfBirth: '2030-01-01', gender: null }, today)).toBe('');
    expect(ageAndGender(t, 'en', { dateOfBirth: 'soon', gender: null }, today)).toBe('');
  });
});

describe('patients list', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('patients_search', (args) => ({
      ok:
        args.query === 'nobody'
          ? { items: [], elapsedMs: 0.4 }
          : {
              items: [brief('p-1'), brief('p-2', { fileNumber: 7, mergedFromFileNumber: 12, nameAr: null })],
              elapsedMs: 0.2,
            },
    }));
    bridge.answer('patients_get', { ok: record() });
  });
  afterEach(() => vi.unstubAllGlobals());
  const show = (isIssuer = true) =>
    renderScreen(<InRouter href="/patients" />, {
      language: 'en',
      bootstrap: testBootstrap({ isIssuer, digits: 'latn' }),
    });

  it('lists recent files, then searches once after a pause in typing', async () => {
    show();
    expect(await screen.findByText('Recently updated files')).toBeTruthy();
    expect(bridge.calls.find((call) => call.command === 'patients_search')!.args).toEqual({ query: '', limit: 50 });
    const field = screen.getByLabelText('Search by name, phone, national ID or file number');
    expect(document.activeElement).toBe(field);
    for (const text of ['m', 'mo', 'mon', ' mona ']) fireEvent.change(field, { target: { value: text } });
    expect(await screen.findByText('2 results in 1 ms')).toBeTruthy();
    expect(bridge.calls.filter((c) => c.command === 'patients_search').map((c) => c.args.query)).toEqual(['', 'mona']);
    const merged = document.querySelector('tr[data-patient="p-2"]') as HTMLElement;
    expect(merged.textContent).toContain('File 12 was merged into file 7');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByRole('heading', { name: 'Mona Khaled' })).toBeTruthy();
  });

  it('says when nothing matches and does nothing on Enter', async () => {
    show();
    const field = await screen.findByLabelText('Search by name, phone, national ID or file number');
    fireEvent.change(field, { target: { value: 'nobody' } });
    expect(await screen.findByText('No patient matches “nobody”.')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText('No patient matches “nobody”.')).toBeTruthy();
  });

  it('offers new files only on the issuing device', async () => {
    const { unmount } = show(false);
    expect(
      await screen.findByText('New patient files are created on the reception device that issues file numbers.'),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'New patient' })).toBeNull();
    unmount();
    show(true);
    fireEvent.click(await screen.findByRole('button', { name: 'New patient' }));
    expect(await screen.findByTestId('new')).toBeTruthy();
  });

  // The computer that gives out the numbers, by its name; after a restore of
  // this computer's own backup, with the numbering still at its former
  // identity (which has this computer's name), the way back instead.
  it('names where new files are made, or how a restored computer makes them again', async () => {
    const devices = [
      { id: 'd-before', name: 'Reception', isThisDevice: false, status: 'discarded', isFormerThisDevice: true },
      { id: 'd-here', name: 'Reception', isThisDevice: true, status: 'active' },
      { id: 'd-front', name: 'Front desk', isThisDevice: false, status: 'active' },
    ].map((d) => ({ lastSeenAt: null, appVersion: null, joinedAt: 0, ...d }));
    const overview = (issuerDeviceId: string, numbering: boolean) => ({
      ok: {
        status: { issuerDeviceId, isIssuer: false, lastIssued: 9, next: 10, handoffToDeviceId: null, epoch: 1 },
        devices,
        takeoverGap: 50,
        cloudAvailable: true,
        highestNumberSeen: 9,
        restoredFrom: { deviceId: 'd-before', at: 1, numbering, connected: false },
      },
    });
    bridge.answer('issuer_overview', overview('d-front', false));
    const { unmount } = show(false);
    expect(
      await screen.findByText(
        'New patient files are created on “Front desk”, the computer that gives out file numbers.',
      ),
    ).toBeTruthy();
    unmount();

    bridge.answer('issuer_overview', overview('d-before', true));
    show(false);
    const notice = await screen.findByRole('region', {
      name: 'This computer was restored from a backup and now has a new identity',
    });
    expect(screen.queryByText(/New patient files are created on/)).toBeNull();
    expect(within(notice).getByRole('link', { name: 'Open Settings' }).getAttribute('href')).toContain('/settings');
    expect(within(notice).getByRole('link', { name: 'Open File numbers' }).getAttribute('href')).toContain('/issuer');
    expect(screen.queryByRole('button', { name: 'New patient' })).toBeNull();
  });
});

describe('patient page', () => {
  let bridge: FakeBridge;
  let patient: PatientRecord;
  beforeEach(() => {
    bridge = installFakeBridge();
    patient = record();
    bridge.answer('patients_get', () => ({ ok: patient }));
    bridge.answer('patients_search', { ok: { items: [], elapsedMs: 1 } });
    bridge.answer('attachments_list', { ok: [] });
  });
  afterEach(() => vi.unstubAllGlobals());
  const show = (href = '/patients/p-1', language: 'ar' | 'en' = 'en') =>
    renderScreen(<InRouter href={href} />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const selectedTab = () =>
    screen.getAllByRole('tab').find((tab) => tab.getAttribute('aria-selected') === 'true')?.textContent;

  it('starts on the tab the address names, else on the details', async () => {
    const { unmount } = show('/patients/p-1?tab=attachments');
    await screen.findByRole('tablist');
    expect(selectedTab()).toBe('Attachments');
    expect(await screen.findByText(/No attachments yet/)).toBeTruthy();
    unmount();
    show('/patients/p-1?tab=nonsense');
    await screen.findByRole('tablist');
    expect(selectedTab()).toBe('Details');
    expect(screen.getAllByRole('tab')).toHaveLength(10);
  });

  it('moves the tab with the address, and asks before a tab change drops unsaved edits', async () => {
    bridge.answer('medical_questions_list', { ok: [] });
    show('/patients/p-1');
    await screen.findByRole('tablist');
    fireEvent.click(screen.getByRole('tab', { name: 'Attachments' }));
    await waitFor(() => expect(selectedTab()).toBe('Attachments'));
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    await waitFor(() => expect(selectedTab()).toBe('Details'));

    fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
    fireEvent.change(await screen.findByLabelText('Name (English)'), { target: { value: 'Mona K.' } });
    fireEvent.click(screen.getByRole('tab', { name: 'Attachments' }));
    const asked = await screen.findByRole('dialog');
    expect(asked.textContent).toContain('Discard the changes you have not saved?');
    fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(selectedTab()).toBe('Details');
    expect((screen.getByLabelText('Name (English)') as HTMLInputElement).value).toBe('Mona K.');

    fireEvent.click(screen.getByRole('tab', { name: 'Attachments' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Discard changes' }));
    await waitFor(() => expect(selectedTab()).toBe('Attachments'));
  });

  it('asks once for the file, its alerts and its balance on opening', async () => {
    bridge.answer('alerts_get', { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } });
    bridge.answer('billing_balances', { ok: [] });
    bridge.answer('patient_appointments', { ok: [] });
    show();
    await screen.findByRole('tablist');
    const asked = () => ['patients_get', 'alerts_get', 'billing_balances'].map((command) => bridge.count(command));
    // Each asked once, and no more once their answers have been taken in.
    await waitFor(() => expect(asked()).toEqual([1, 1, 1]));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(asked()).toEqual([1, 1, 1]);
  });

  it('gives the focus back to "Edit" once the details are saved or the edit is cancelled', async () => {
    bridge.answer('patients_update', { ok: null });
    show('/patients/p-1');
    for (const leave of ['Cancel', 'Save']) {
      fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
      fireEvent.change(await screen.findByLabelText('Name (English)'), { target: { value: 'Mona K.' } });
      const button = screen.getByRole('button', { name: leave });
      button.focus();
      fireEvent.click(button);
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Edit' })));
    }
    expect(bridge.count('patients_update')).toBe(1);
  });

  it('shows the details with dashes for what is missing and the facts line empty', async () => {
    show();
    await screen.findByRole('tablist');
    expect(document.querySelector('[data-facts]')?.firstElementChild?.textContent).toBe('');
    const details = screen.getByText('Date of birth').closest('div') as HTMLElement;
    expect(details.textContent).toBe('Date of birth—');
    expect(screen.getByText('Gender').closest('div')?.textContent).toBe('Gender—');
    expect(screen.getByText('Phone numbers').closest('div')?.textContent).toBe('Phone numbers01001234567 (home)');
    fireEvent.click(screen.getByRole('button', { name: 'Merge with another file' }));
    expect((await screen.findByTestId('probe')).textContent).toContain('"survivor":"p-1","merged":""');
  });

  it('locks a deleted or merged file', async () => {
    patient = record({ deleted: true });
    const { unmount } = show();
    expect(
      await screen.findByText('This file is in the Trash. Restore it from the Trash screen to edit it.'),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Merge with another file' })).toBeNull();
    unmount();
    patient = record({ mergedInto: { id: 'p-9', fileNumber: 900 } });
    show();
    expect(await screen.findByText('This file was merged into file 900 and can no longer be changed.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Open file 900' }).getAttribute('href')).toBe('/patients/p-9');
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
  });

  it('shows the not-found notice for a file that cannot be loaded', async () => {
    bridge.answer('patients_get', { error: { code: 'internal', message: 'abc123' } });
    show('/patients/p-1', 'ar');
    expect((await screen.findByRole('alert')).textContent).toBe('هذا العنصر لم يعد موجودًا (ربما تم حذفه).');
  });

  it.each([
    ['not in the queue', [{ id: 'a', date: '2000-01-01', status: 'done' }], null],
    [
      'waiting',
      [{ id: 'w', date: null, status: 'arrived' }],
      "This patient is in today's waiting room. Once the file is in the Trash he can't be seated until it is restored.",
    ],
    [
      'in the chair',
      [
        { id: 'w', date: null, status: 'arrived' },
        { id: 'c', date: todayInZone('Africa/Cairo'), status: 'in_chair' },
      ],
      'This patient is in the chair now. Once the file is in the Trash his visit can only be read until it is restored.',
    ],
  ])('says in the delete question when the patient is %s today', async (_what, rows, said) => {
    bridge.answer('patient_appointments', { ok: rows.map((row) => ({ ...row, startMin: 600 })) });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(bridge.count('patient_appointments')).toBeGreaterThan(0));
    if (said) await within(dialog).findByText(said);
    else await waitFor(() => expect(dialog.querySelector('[data-in-queue]')).toBeNull());
  });

  it('moves a file to the trash after asking, or says why it could not', async () => {
    bridge.answer('patients_delete', {
      error: { code: 'patient_merged', message: 'validation failed: patient_merged' },
    });
    show();
    const booked = (id: string, date: string | null, status: string) => ({ id, date, status, startMin: 600 });
    bridge.answer('patient_appointments', {
      ok: [
        booked('a', '2999-01-05', 'booked'),
        booked('b', '2999-02-05', 'cancelled'),
        booked('c', '2000-01-01', 'booked'),
      ],
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    let dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Move file 1001 (Mona Khaled) to the Trash?');
    // Its appointments still to come are named before the file goes.
    await within(dialog).findByText(
      'This file has one upcoming appointment. It stays booked and shows that the file is in the Trash.',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('patients_delete')).toBe(0);

    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText("This file was merged into another file and can't be changed.")).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Mona Khaled' })).toBeTruthy();

    bridge.answer('patients_delete', { ok: null });
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Moved to Trash. You can restore it from the Trash screen.')).toBeTruthy();
    expect(await screen.findByText('Recently updated files')).toBeTruthy();
  });
});
