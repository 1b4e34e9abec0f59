import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
  useParams,
} from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { validateNewPatientSearch } from '../../lib/routing/search_params';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { NewPatientScreen } from './NewPatientScreen';
import { appointmentRow } from '../appointments/test_rows';

function FileProbe() {
  const { id } = useParams({ strict: false }) as { id: string };
  return <p data-testid="file">{id}</p>;
}

function InRouter({ href }: { href: string }) {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({
        getParentRoute: () => root,
        path: '/patients/new',
        component: NewPatientScreen,
        validateSearch: validateNewPatientSearch,
      }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: FileProbe }),
      createRoute({ getParentRoute: () => root, path: '/patients', component: () => <p>list</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: [href] }),
  });
  return <RouterProvider router={router} />;
}

const STRONG = {
  patient: {
    id: 'p-7',
    fileNumber: 7,
    nameAr: null,
    nameEn: 'Mona Khaled',
    gender: null,
    dateOfBirth: null,
    nationalId: null,
    phone: '01001234567',
    mergedFromFileNumber: null,
  },
  strength: 'strong',
  score: 600,
  reasons: [{ kind: 'phone', national: '01001234567' }],
};

describe('new patient screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('categories_list', { ok: [] });
    bridge.answer('patients_check_duplicates', { ok: [] });
    bridge.answer('patients_create', { ok: { id: 'p-new', fileNumber: 1002 } });
  });
  afterEach(() => vi.unstubAllGlobals());
  const show = (href: string, isIssuer = true, language: 'en' | 'ar' = 'en') =>
    renderScreen(<InRouter href={href} />, { language, bootstrap: testBootstrap({ isIssuer, digits: 'latn' }) });

  // The address names the appointment only; what the walk-in gave is read from it.
  it('fills the name by its script and the phone from the appointment the file is for', async () => {
    const walkin = { walkinName: 'منى', walkinPhone: '01001234567' };
    bridge.answer('appointment_get', (args) =>
      args.id === 'a-5'
        ? { ok: { appointment: appointmentRow('a-5', { ...walkin, patient: null }), history: [], undo: null } }
        : { error: { code: 'not_found', message: 'gone' } },
    );
    let shown = show('/patients/new?linkAppointment=a-5');
    expect(((await screen.findByLabelText('Name (Arabic)')) as HTMLInputElement).value).toBe('منى');
    expect((screen.getByLabelText('Name (English)') as HTMLInputElement).value).toBe('');
    expect((screen.getByPlaceholderText('01xxxxxxxxx') as HTMLInputElement).value).toBe('01001234567');
    shown.unmount();
    walkin.walkinName = 'Mona';
    walkin.walkinPhone = null as unknown as string;
    shown = show('/patients/new?linkAppointment=a-5');
    expect(((await screen.findByLabelText('Name (English)')) as HTMLInputElement).value).toBe('Mona');
    expect((screen.getByPlaceholderText('01xxxxxxxxx') as HTMLInputElement).value).toBe('');
    shown.unmount();
    // One that cannot be read leaves the form empty.
    show('/patients/new?linkAppointment=a-9');
    expect(((await screen.findByLabelText('Name (English)')) as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Name (Arabic)') as HTMLInputElement).value).toBe('');
  });

  it('fills the date of birth and gender from the national ID and puts the focus on the date', async () => {
    show('/patients/new');
    const id = (await screen.findByLabelText(/^National ID/)) as HTMLInputElement;
    fireEvent.change(id, { target: { value: '29001011234567' } });
    const fill = await screen.findByRole('button', { name: /^Fill date of birth and gender from the ID/ });
    fill.focus();
    fireEvent.click(fill);
    const date = screen.getByLabelText(/^Date of birth/) as HTMLInputElement;
    await waitFor(() => expect(date.value).toBe('01/01/1990'));
    // The button has gone with its work done: the focus is on what it filled, not the page.
    expect(screen.queryByRole('button', { name: /^Fill date of birth/ })).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(date));
  });

  it('offers nothing but the notice on a device that does not issue numbers', async () => {
    show('/patients/new', false);
    expect(
      await screen.findByText('New patient files are created on the reception device that issues file numbers.'),
    ).toBeTruthy();
    expect(screen.queryByLabelText('Name (English)')).toBeNull();
  });

  it('checks the form before sending anything', async () => {
    show('/patients/new');
    fireEvent.change(await screen.findByPlaceholderText('01xxxxxxxxx'), { target: { value: '123' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    expect(await screen.findByText('Enter a name in Arabic or English.')).toBeTruthy();
    expect(screen.getByText(/Enter a valid phone number/)).toBeTruthy();
    expect(bridge.count('patients_create')).toBe(0);
  });

  it('warns of a strong look-alike, goes back, then creates the file anyway', async () => {
    bridge.answer('patients_check_duplicates', (args) => ({
      ok: (args.input as { phones: unknown[] }).phones.length ? [STRONG] : [],
    }));
    show('/patients/new');
    fireEvent.change(await screen.findByLabelText('Name (English)'), { target: { value: 'Mona K' } });
    fireEvent.change(screen.getByPlaceholderText('01xxxxxxxxx'), { target: { value: '01001234567' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add phone' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    let dialog = await screen.findByRole('dialog', { name: 'This patient may already have a file' });
    expect(dialog.textContent).toContain('Same phone 01001234567');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Back' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('patients_create')).toBe(0);
    expect((screen.getByLabelText('Name (English)') as HTMLInputElement).value).toBe('Mona K');

    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create a new file anyway' }));
    expect((await screen.findByTestId('file')).textContent).toBe('p-new');
    expect(screen.getByText('Patient file 1002 created')).toBeTruthy();
    const sent = bridge.calls.find((c) => c.command === 'patients_create')?.args.input as Record<string, unknown>;
    expect(sent.nameEn).toBe('Mona K');
    expect(sent.phones).toEqual([{ number: '01001234567', label: null }]);
  });

  it('links the new file to the appointment, and after a refused link retries only the link', async () => {
    let refuse = true;
    bridge.answer('appointment_link_patient', () =>
      refuse ? { error: { code: 'already_linked', message: 'already linked' } } : { ok: null },
    );
    bridge.answer('appointment_get', {
      ok: { appointment: appointmentRow('a-5', { walkinName: 'منى', patient: null }), history: [], undo: null },
    });
    show('/patients/new?linkAppointment=a-5');
    await screen.findByLabelText('Name (Arabic)');
    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    expect(await screen.findAllByText('This appointment is already linked to another patient file.')).not.toHaveLength(
      0,
    );
    expect(screen.queryByTestId('file')).toBeNull();
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    expect((await screen.findByTestId('file')).textContent).toBe('p-new');
    expect(screen.getByText('Linked to the patient file.')).toBeTruthy();
    expect(bridge.count('patients_create')).toBe(1);
    expect(bridge.calls.filter((c) => c.command === 'appointment_link_patient').map((c) => c.args)).toEqual([
      { id: 'a-5', patientId: 'p-new' },
      { id: 'a-5', patientId: 'p-new' },
    ]);
  });

  // The program names the member it refuses: its message goes under that
  // field, marked invalid and described by it, and not at the form's foot. A
  // phone's member counts only the rows sent (those with a number).
  it.each([
    {
      language: 'en',
      refusal: { code: 'text_not_one_line', member: 'nameEn' },
      field: 'Name (English)',
      text: 'This must be on one line, without control characters.',
    },
    {
      language: 'ar',
      refusal: { code: 'text_not_one_line', member: 'nameEn' },
      field: 'الاسم (إنجليزي)',
      text: 'يجب أن يكون هذا في سطر واحد، بلا رموز تحكم.',
    },
    {
      language: 'en',
      refusal: { code: 'text_too_long', member: 'notes', limit: 32_767 },
      field: 'Notes',
      text: 'That text is too long: at most 32767 characters.',
    },
    {
      language: 'ar',
      refusal: { code: 'text_too_long', member: 'notes', limit: 32_767 },
      field: 'ملاحظات',
      text: 'النص طويل جدًا: حتى 32767 حرفًا.',
    },
    {
      language: 'en',
      refusal: { code: 'text_not_one_line', member: 'phones.0.label' },
      field: 'phone label of the second row',
      text: 'This must be on one line, without control characters.',
    },
  ] as const)(
    'shows a refusal of $refusal.member under its field in $language',
    async ({ language, refusal, field, text }) => {
      bridge.answer('patients_check_duplicates', {
        error: { message: `validation failed: ${refusal.code}`, ...refusal },
      });
      show('/patients/new', true, language);
      const nameEn = (await screen.findAllByRole('textbox'))[1];
      fireEvent.change(nameEn, { target: { value: 'Mona' } });
      let input: HTMLElement;
      if (refusal.member.startsWith('phones.')) {
        fireEvent.click(screen.getByRole('button', { name: 'Add phone' }));
        const numbers = screen.getAllByPlaceholderText('01xxxxxxxxx');
        fireEvent.change(numbers[1], { target: { value: '01001234567' } });
        input = screen.getAllByPlaceholderText('Label (optional)')[1];
        fireEvent.change(input, { target: { value: 'home' } });
      } else {
        input = screen.getByLabelText(field);
      }
      fireEvent.click(screen.getByRole('button', { name: language === 'en' ? 'Save patient' : 'حفظ المريض' }));
      await waitFor(() => expect(input.getAttribute('aria-invalid')).toBe('true'));
      const line = document.getElementById(input.getAttribute('aria-describedby') ?? '');
      expect(line?.textContent).toBe(text);
      expect(document.activeElement).toBe(input);
      expect(screen.queryByText(text, { selector: '[role=alert], [role=alert] *' })).toBeNull();
      expect(screen.getAllByText(text)).toHaveLength(1);
      expect(bridge.count('patients_create')).toBe(0);
    },
  );

  it("shows a refusal that names no field at the form's foot", async () => {
    bridge.answer('patients_check_duplicates', {
      error: { code: 'not_issuer', message: 'validation failed: not_issuer' },
    });
    show('/patients/new');
    fireEvent.change(await screen.findByLabelText('Name (English)'), { target: { value: 'Mona' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save patient' }));
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(screen.getByLabelText('Name (English)').getAttribute('aria-invalid')).toBe('false');
  });
});
