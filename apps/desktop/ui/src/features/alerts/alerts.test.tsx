import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { alertCount, badgeCount, type AlertsSummary } from './alert_summary';
import { AlertsAcknowledgeDialog } from './AlertsAcknowledgeDialog';
import { AlertsPanel } from './AlertsPanel';
import { AlertsTabCount, PatientAlertsBadge, PatientAlertsButton, VisitAlertsBanner } from './AlertBanners';

const EMPTY: AlertsSummary = { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null };
const auto = (questionId: string, textAr: string | null, textEn: string | null, answer: string | null = null) => ({ questionId, textAr, textEn, answer });
const manual = (id: string, active = true, severity: 'info' | 'warning' | 'critical' = 'warning', text = `Alert ${id}`) => ({ id, severity, text, active });

// The patient page's header button and tab pill side by side.
function AlertBannersProbe({ patientId, onSelect }: { patientId: string; onSelect: () => void }) {
  return (
    <div>
      <PatientAlertsButton patientId={patientId} onSelect={onSelect} />
      <AlertsTabCount patientId={patientId} />
    </div>
  );
}

function InRouter({ children }: { children: ReactNode }) {
  const root = createRootRoute({ component: () => <>{children}</> });
  const patient = createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => null });
  const router = createRouter({ routeTree: root.addChildren([patient]), history: createMemoryHistory({ initialEntries: ['/'] }) });
  return <RouterProvider router={router} />;
}

describe('alert counts', () => {
  it('count the current alerts for the patient and every alert for the day badge', () => {
    const cases: [name: string, summary: AlertsSummary, current: number, badge: number][] = [
      ['nothing', EMPTY, 0, 0],
      ['only inactive manual alerts', { ...EMPTY, manual: [manual('a', false), manual('b', false)] }, 0, 2],
      ['automatic and mixed manual', { ...EMPTY, auto: [auto('q', 'س', 'Q')], manual: [manual('a'), manual('b', false)] }, 2, 3],
    ];
    for (const [name, summary, current, badge] of cases) {
      expect(alertCount(summary), name).toBe(current);
      expect(badgeCount(summary), name).toBe(badge);
    }
  });

  it('name the Arabic banner with its six plural forms', () => {
    const i18n = initTranslations('ar');
    const cases: [count: number, text: string][] = [
      [0, '0 تنبيه طبي'],
      [1, '1 تنبيه طبي'],
      [2, '2 تنبيه طبي'],
      [3, '3 تنبيهات طبية'],
      [11, '11 تنبيهًا طبيًا'],
      [100, '100 تنبيه طبي'],
    ];
    for (const [count, text] of cases) expect(i18n.t('alerts.banner', { count }).replace(/[٠-٩]/g, (d) => String('٠١٢٣٤٥٦٧٨٩'.indexOf(d)))).toBe(text);
  });
});

describe('alert banners', () => {
  let bridge: FakeBridge;
  let summary: AlertsSummary | null;
  beforeEach(() => {
    bridge = installFakeBridge();
    summary = EMPTY;
    bridge.answer('alerts_get', () => (summary ? { ok: summary } : { error: { code: 'internal', message: 'x' } }));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('shows the day badge only with something to count, inactive alerts included', async () => {
    const { unmount, client } = renderScreen(<PatientAlertsBadge patientId="p1" />, { language: 'en' });
    // Loading, then a count of zero: nothing.
    expect(document.querySelector('[data-alerts-badge]')).toBeNull();
    await waitFor(() => expect(client.getQueryData(['alerts', 'p1'])).toBeTruthy());
    await act(async () => {});
    expect(document.querySelector('[data-alerts-badge]')).toBeNull();
    unmount();
    summary = { ...EMPTY, auto: [auto('q', null, 'Q')], manual: [manual('a', false)] };
    renderScreen(<PatientAlertsBadge patientId="p2" />, { language: 'en' });
    expect(await screen.findByText('2 alerts')).toBeTruthy();
    expect(bridge.calls.at(-1)).toEqual({ command: 'alerts_get', args: { patientId: 'p2' } });
  });

  it('links the visit banner to the patient page on its Alerts tab', async () => {
    summary = { ...EMPTY, manual: [manual('a'), manual('b'), manual('c', false)] };
    renderScreen(
      <InRouter>
        <VisitAlertsBanner patientId="p1" />
      </InRouter>,
      { language: 'en' },
    );
    const link = await screen.findByRole('link', { name: '2 medical alerts' });
    expect(link.getAttribute('href')).toBe('/patients/p1?tab=alerts');
  });

  it('shows the header button and the tab pill for current alerts only, and nothing on a failed read', async () => {
    const cases: [name: string, given: AlertsSummary | null, button: string | null, pill: string | null][] = [
      ['one automatic alert', { ...EMPTY, auto: [auto('q', null, 'Diabetes')] }, '1 medical alert', '1'],
      ['inactive manual only', { ...EMPTY, manual: [manual('a', false)] }, null, null],
      ['a failed read', null, null, null],
    ];
    for (const [name, given, button, pill] of cases) {
      summary = given;
      const selected = vi.fn();
      const { unmount, client } = renderScreen(<AlertBannersProbe patientId={name} onSelect={selected} />, { language: 'en' });
      await waitFor(() => expect(client.getQueryState(['alerts', name])?.status).not.toBe('pending'));
      await act(async () => {});
      const shown = document.querySelector('[data-alerts-banner]');
      expect(shown?.textContent ?? null, name).toBe(button);
      expect(document.querySelector('[data-alerts-pill]')?.textContent ?? null, name).toBe(pill);
      if (shown) {
        fireEvent.click(shown);
        expect(selected).toHaveBeenCalledTimes(1);
      }
      unmount();
    }
  });
});

describe('alerts acknowledgement dialog', () => {
  let bridge: FakeBridge;
  let summary: AlertsSummary;
  beforeEach(() => {
    bridge = installFakeBridge();
    summary = {
      ...EMPTY,
      auto: [auto('q1', 'سكر', null, 'type 2'), auto('q2', null, null)],
      manual: [manual('m1', true, 'critical', 'Latex allergy'), manual('m2', false, 'info', 'Old note')],
    };
    bridge.answer('alerts_get', () => ({ ok: summary }));
    bridge.answer('alerts_acknowledge', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('opens on current alerts, ignores Escape and closes only through its button', async () => {
    renderScreen(<AlertsAcknowledgeDialog patientId="p1" patientName="Amal Hassan" />, { language: 'en', session: testSession() });
    const dialog = await screen.findByRole('dialog', { name: 'Medical alerts' });
    expect(dialog.textContent).toContain('Read before treating Amal Hassan.');
    expect(dialog.querySelectorAll('[data-manual-alert]')).toHaveLength(1);
    // The English interface falls back to the Arabic text; the answer stands below it.
    expect(within(dialog).getByText('سكر')).toBeTruthy();
    expect(within(dialog).getByText('type 2')).toBeTruthy();
    const button = within(dialog).getByRole('button', { name: 'I have read these alerts' });
    expect(document.activeElement).toBe(button);

    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Medical alerts' })).toBeTruthy();

    bridge.answer('alerts_acknowledge', { error: { code: 'locked', message: 'session locked' } });
    fireEvent.click(button);
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Medical alerts' })).toBeTruthy();

    bridge.answer('alerts_acknowledge', { ok: null });
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'I have read these alerts' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.calls.filter((call) => call.command === 'alerts_acknowledge').at(-1)?.args).toEqual({ patientId: 'p1' });
    // A change of the alerts while the page stays open does not reopen it.
    await waitFor(() => expect(bridge.count('alerts_get')).toBe(2));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stays closed without current alerts, even when some arrive later', async () => {
    summary = { ...EMPTY, manual: [manual('m2', false)] };
    const { client } = renderScreen(<AlertsAcknowledgeDialog patientId="p1" patientName="Amal" />, { language: 'en' });
    await waitFor(() => expect(client.getQueryData(['alerts', 'p1'])).toBeTruthy());
    await act(async () => {});
    summary = { ...EMPTY, manual: [manual('m1')] };
    await act(async () => client.invalidateQueries({ queryKey: ['alerts', 'p1'] }));
    expect(bridge.count('alerts_get')).toBe(2);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('alerts tab', () => {
  let bridge: FakeBridge;
  let summary: AlertsSummary;
  beforeEach(() => {
    bridge = installFakeBridge();
    summary = {
      auto: [auto('q1', 'ضغط', 'High blood pressure', 'since 2019')],
      manual: [manual('m1', true, 'critical', 'Latex allergy'), manual('m2', false, 'info', 'Old note')],
      lastAcknowledgedAt: Date.UTC(2025, 0, 31, 19, 5),
      lastAcknowledgedBy: null,
    };
    bridge.answer('alerts_get', () => ({ ok: summary }));
    bridge.answer('alert_save', { ok: 'new' });
    bridge.answer('alert_delete', { ok: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (locked = false, language: 'ar' | 'en' = 'en') =>
    renderScreen(<AlertsPanel patientId="p1" locked={locked} />, { language, session: testSession() });
  const saves = () => bridge.calls.filter((call) => call.command === 'alert_save').map((call) => call.args);

  it('lists both kinds, dims an inactive alert and names an unknown acknowledger with a dash', async () => {
    show();
    const manualCard = await screen.findByRole('region', { name: 'Alerts and important notes' });
    const rows = within(manualCard).getAllByRole('listitem');
    expect(rows[0].textContent).toContain('Critical');
    expect(rows[1].className).toContain('opacity-60');
    expect(rows[1].textContent).toContain('Old note(Inactive)');
    const history = screen.getByRole('region', { name: 'From the medical history' });
    expect(history.textContent).toBe('From the medical historyHigh blood pressuresince 2019');
    expect(document.querySelector('[data-field="last-ack"]')?.textContent).toMatch(/^Last acknowledged .+ by —$/);
  });

  it('offers no changes for a locked file and says when there is nothing', async () => {
    summary = { ...summary, auto: [], manual: [], lastAcknowledgedAt: null };
    show(true);
    await screen.findByRole('region', { name: 'From the medical history' });
    expect(screen.getAllByText('No alerts for this patient.')).toHaveLength(2);
    expect(screen.queryByRole('button')).toBeNull();
    expect(document.querySelector('[data-field="last-ack"]')).toBeNull();
  });

  it('adds an alert with its text trimmed, refusing a blank one, with Critical offered first', async () => {
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Add alert' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add alert' });
    const severity = within(dialog).getByLabelText('Severity') as HTMLSelectElement;
    expect([...severity.options].map((option) => option.textContent)).toEqual(['Critical', 'Warning', 'Note']);
    expect(severity.value).toBe('warning');
    fireEvent.change(within(dialog).getByLabelText('Alert text'), { target: { value: '   ' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Save' })));
    expect(within(dialog).getByText('Enter the alert text.')).toBeTruthy();
    expect(saves()).toEqual([]);

    fireEvent.change(within(dialog).getByLabelText('Alert text'), { target: { value: '  Takes warfarin  ' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Save' })));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(saves()).toEqual([{ patientId: 'p1', id: null, input: { severity: 'warning', text: 'Takes warfarin', active: true } }]);
    expect(await screen.findByText('Saved')).toBeTruthy();
  });

  it('edits an alert and shows a refusal inside the dialog', async () => {
    bridge.answer('alert_save', { error: { code: 'not_found', message: 'not found' } });
    show();
    const manualCard = await screen.findByRole('region', { name: 'Alerts and important notes' });
    fireEvent.click(within(within(manualCard).getAllByRole('listitem')[1]).getByRole('button', { name: 'Edit — Old note' }));
    const dialog = await screen.findByRole('dialog', { name: 'Edit alert' });
    expect((within(dialog).getByLabelText('Active') as HTMLInputElement).checked).toBe(false);
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Save' })));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('This item no longer exists (it may have been deleted).');
    expect(saves()).toEqual([{ patientId: 'p1', id: 'm2', input: { severity: 'info', text: 'Old note', active: false } }]);
  });

  it('deletes an alert only once confirmed', async () => {
    const { i18n } = show();
    const manualCard = await screen.findByRole('region', { name: 'Alerts and important notes' });
    const first = within(manualCard).getAllByRole('listitem')[0];
    fireEvent.click(within(first).getByRole('button', { name: 'Delete — Latex allergy' }));
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Confirm' })).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('alert_delete')).toBe(0);
    fireEvent.click(within(first).getByRole('button', { name: 'Delete — Latex allergy' }));
    const asked = await screen.findByRole('dialog', { name: 'Confirm' });
    expect(asked.textContent).toContain('Move this alert to the Trash?');
    fireEvent.click(within(asked).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText(i18n.t('common.movedToTrash'))).toBeTruthy();
    expect(bridge.calls.find((call) => call.command === 'alert_delete')?.args).toEqual({ id: 'm1' });
  });

  it('shows the tab in Arabic', async () => {
    show(false, 'ar');
    expect(await screen.findByRole('region', { name: 'التنبيهات والملاحظات المهمة' })).toBeTruthy();
    expect(screen.getByText('ضغط')).toBeTruthy();
  });
});
