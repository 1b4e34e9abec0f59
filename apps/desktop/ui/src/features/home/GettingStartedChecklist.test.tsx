import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { HomeScreen } from '../../pages/HomeScreen';
import { syncStatus } from '../sync/sync_fixtures';
import { checklistView, onboardingSteps, type OnboardingStatus } from './onboarding';

const NEW_CLINIC: OnboardingStatus = {
  doctors: 0,
  chairs: 0,
  pricedProcedures: 0,
  backupFolderSet: false,
  testPagePrinted: false,
  dismissed: false,
};
const ALL_DONE: OnboardingStatus = {
  doctors: 2,
  chairs: 1,
  pricedProcedures: 5,
  backupFolderSet: true,
  testPagePrinted: true,
  dismissed: false,
};

describe('checklist steps', () => {
  const cases: [name: string, status: OnboardingStatus, done: boolean[], view: string][] = [
    ['a new clinic', NEW_CLINIC, [false, false, false, false], 'panel'],
    ['doctors without chairs', { ...NEW_CLINIC, doctors: 1 }, [false, false, false, false], 'panel'],
    ['chairs without doctors', { ...NEW_CLINIC, chairs: 1 }, [false, false, false, false], 'panel'],
    [
      'a hidden list with steps left',
      { ...NEW_CLINIC, doctors: 1, chairs: 1, dismissed: true },
      [true, false, false, false],
      'show-button',
    ],
    ['everything done', ALL_DONE, [true, true, true, true], 'nothing'],
    ['everything done and hidden', { ...ALL_DONE, dismissed: true }, [true, true, true, true], 'nothing'],
  ];
  for (const [name, status, done, view] of cases) {
    it(`builds the steps of ${name}`, () => {
      expect(onboardingSteps(status).map((step) => step.done)).toEqual(done);
      expect(checklistView(status)).toBe(view);
    });
  }

  it('links each step to its screen', () => {
    expect(onboardingSteps(NEW_CLINIC).map((step) => [step.key, step.to])).toEqual([
      ['staff', '/settings/staff'],
      ['prices', '/settings/staff'],
      ['backup', '/backup'],
      ['print', '/settings'],
    ]);
  });
});

function HomeInRouter() {
  const router = createRouter({
    routeTree: createRootRoute({ component: HomeScreen }),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });
  return <RouterProvider router={router} />;
}

describe('home screen', () => {
  let bridge: FakeBridge;
  let status: OnboardingStatus;
  beforeEach(() => {
    bridge = installFakeBridge();
    status = { ...NEW_CLINIC };
    bridge.answer('onboarding_status', () => ({ ok: { status } }));
    bridge.answer('onboarding_set_dismissed', (args) => {
      status = { ...status, dismissed: args.dismissed === true };
      return { ok: null };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('welcomes the user, names the device and shows the open steps', async () => {
    renderScreen(<HomeInRouter />, { language: 'en', session: testSession() });
    expect(await screen.findByRole('heading', { name: 'Welcome, Clinic Owner' })).toBeTruthy();
    expect(screen.getByText('This device: Reception')).toBeTruthy();
    const panel = await screen.findByRole('region', { name: 'Getting started' });
    expect(panel.textContent).toContain('0 of 4 steps done');
    expect(screen.getAllByText('To do')).toHaveLength(4);
    expect(screen.getByRole('link', { name: /Add your doctors and chairs/ }).getAttribute('href')).toBe(
      '/settings/staff',
    );
  });

  it('hides the list to a show button and brings it back', async () => {
    status = { ...status, doctors: 1, chairs: 1 };
    renderScreen(<HomeInRouter />, { language: 'en', session: testSession() });
    await screen.findByRole('region', { name: 'Getting started' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Hide "Getting started"' })));
    const show = await screen.findByRole('button', { name: 'Show the getting-started checklist (1 of 4 done)' });
    expect(screen.queryByRole('region', { name: 'Getting started' })).toBeNull();
    await act(async () => fireEvent.click(show));
    await screen.findByRole('region', { name: 'Getting started' });
    expect(bridge.calls.filter((call) => call.command === 'onboarding_set_dismissed').map((call) => call.args)).toEqual(
      [{ dismissed: true }, { dismissed: false }],
    );
  });

  it('keeps the list as it was when hiding fails, and shows nothing without an answer', async () => {
    bridge.answer('onboarding_set_dismissed', { error: { code: 'internal', message: 'x' } });
    renderScreen(<HomeInRouter />, { language: 'en', session: testSession() });
    await screen.findByRole('region', { name: 'Getting started' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Hide "Getting started"' })));
    expect(screen.getByRole('region', { name: 'Getting started' })).toBeTruthy();
    expect(bridge.count('onboarding_status')).toBe(1);
  });

  it('shows nothing of the checklist when the status fails or everything is done', async () => {
    bridge.answer('onboarding_status', { error: { code: 'setup_required', message: 'x' } });
    renderScreen(<HomeInRouter />, { language: 'ar', session: testSession() });
    await screen.findByRole('heading', { name: 'مرحبًا، مالك العيادة' });
    await waitFor(() => expect(bridge.count('onboarding_status')).toBe(1));
    expect(screen.queryByText('ابدأ من هنا')).toBeNull();
    expect(screen.getAllByRole('link').map((link) => link.textContent)).toEqual([
      'المرضى',
      'المواعيد',
      'مخطط الأسنان والعلاج',
      'الحسابات',
      'الطباعة',
      'إكسل والنسخ الاحتياطي',
      'المزامنة',
    ]);
  });

  // A computer a sync found to be an older copy says so where it is seen every day.
  it('says on home that the data came back from an older copy, in both languages', async () => {
    const restoredFrom = { deviceId: 'd-before', at: 1, numbering: false, connected: false, copied: true };
    bridge.answer('sync_status', () => ({ ok: syncStatus({ relay: 'supabase', restoredFrom }) }));
    for (const [language, title, why] of [
      [
        'en',
        'This computer came back from an older copy and now has a new identity',
        /This computer's data came back from an older copy; it now syncs as a new computer/,
      ],
      [
        'ar',
        'عاد هذا الجهاز من نسخة أقدم وصارت له هوية جديدة',
        /عادت بيانات هذا الجهاز من نسخة أقدم؛ فصار يزامن بوصفه جهازًا جديدًا/,
      ],
    ] as const) {
      const view = renderScreen(<HomeInRouter />, { language, session: testSession() });
      const notice = await screen.findByRole('region', { name: title });
      expect(notice.textContent).toMatch(why);
      view.unmount();
    }
    // A restore of the computer's own backup keeps its notices to the screens where it is stuck.
    bridge.answer('sync_status', () => ({
      ok: syncStatus({ relay: 'supabase', restoredFrom: { ...restoredFrom, copied: false } }),
    }));
    renderScreen(<HomeInRouter />, { language: 'en', session: testSession() });
    await screen.findByRole('region', { name: 'Getting started' });
    await waitFor(() => expect(bridge.count('sync_status')).toBeGreaterThan(2));
    expect(screen.queryByRole('region', { name: /older copy/ })).toBeNull();
  });
});
