import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
  useSearch,
} from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { validateNewPatientSearch } from '../../lib/routing/search_params';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { appointmentRow } from '../appointments/test_rows';
import { WalkinsWithoutFileCard } from './WalkinsWithoutFileCard';

function NewProbe() {
  return <p data-testid="new">{JSON.stringify(useSearch({ strict: false }))}</p>;
}

describe('walk-ins without a file', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('walkins_without_file', {
      ok: [
        appointmentRow('w1', { kind: 'walk_in', patient: null, walkinName: 'منى علي', walkinPhone: '+201001234567' }),
      ],
    });
    bridge.answer('patients_search', {
      ok: { items: [{ id: 'p1', fileNumber: 3, nameAr: null, nameEn: 'Mona Ali', phone: null }] },
    });
    bridge.answer('appointment_link_patient', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (isIssuer: boolean) => {
    const root = createRootRoute();
    const router = createRouter({
      routeTree: root.addChildren([
        createRoute({ getParentRoute: () => root, path: '/', component: WalkinsWithoutFileCard }),
        createRoute({
          getParentRoute: () => root,
          path: '/patients/new',
          component: NewProbe,
          validateSearch: validateNewPatientSearch,
        }),
      ]),
      history: createMemoryHistory({ initialEntries: ['/'] }),
    });
    return renderScreen(<RouterProvider router={router} />, { language: 'en', bootstrap: testBootstrap({ isIssuer }) });
  };

  it('is absent on a device that does not issue file numbers', async () => {
    show(false);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(document.querySelector('[data-card="walkins-without-file"]')).toBeNull();
    expect(bridge.count('walkins_without_file')).toBe(0);
  });

  // The address names the appointment alone: the browser keeps every address.
  it('opens the new file for the appointment to link, its walk-in named by its id only', async () => {
    show(true);
    fireEvent.click(await screen.findByRole('button', { name: 'Create patient file' }));
    expect(JSON.parse((await screen.findByTestId('new')).textContent ?? '')).toEqual({ linkAppointment: 'w1' });
  });

  it('links an existing file through the picker', async () => {
    show(true);
    fireEvent.click(await screen.findByRole('button', { name: 'Link to patient file' }));
    const dialog = await screen.findByRole('dialog', { name: 'Choose the patient file for this person' });
    expect((within(dialog).getByRole('button', { name: 'Link' }) as HTMLButtonElement).disabled).toBe(true);
    // The link dialog's search field is named "Patient".
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Patient' }), { target: { value: 'mona' } });
    fireEvent.click(await within(dialog).findByRole('option', { name: /Mona Ali/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Link' }));
    await screen.findByText('Linked to the patient file.');
    await waitFor(() =>
      expect(bridge.calls.find((call) => call.command === 'appointment_link_patient')!.args).toEqual({
        id: 'w1',
        patientId: 'p1',
      }),
    );
  });
});
