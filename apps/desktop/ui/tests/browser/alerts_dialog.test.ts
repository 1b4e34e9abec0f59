// The alerts acknowledgement opened from a visit, with the alerts already
// read by the visit page: its button takes the focus over the route change's
// heading, Tab stays inside the dialog, and the page's heading has the focus
// once it is acknowledged (the opener was on the visit page).
import { describe, expect, it } from 'vitest';
import { testBootstrap, testSession, testPatient as patient, testVisit } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems } from './harness';

const stage = useStage();

const visit = testVisit();
const alerts = {
  auto: [],
  manual: [
    { id: 'm-1', severity: 'critical', text: 'حساسية من البنسلين', active: true },
    { id: 'm-2', severity: 'warning', text: 'ضغط مرتفع', active: true },
  ],
  lastAcknowledgedAt: null,
  lastAcknowledgedBy: null,
};

const focused = () =>
  document.activeElement?.closest('[role="dialog"]')
    ? `dialog:${document.activeElement?.textContent}`
    : `${document.activeElement?.tagName}:${document.activeElement?.textContent}`;

describe('alerts acknowledgement from a visit', () => {
  it('takes the focus, keeps Tab inside and leaves it on the page heading', async () => {
    const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
    const problems = watchProblems(page);
    await installBridge(page, {
      bootstrap: { ok: testBootstrap({ session: testSession(), language: 'ar' }) },
      session_touch: { ok: null },
      conflicts_counts: { ok: { schedule: 0, numbers: 0, overwritten: 0 } },
      visit_get: { ok: visit },
      alerts_get: { ok: alerts },
      alerts_acknowledge: { ok: null },
      patients_get: { ok: patient },
      chart_meta: { ok: { numbering: 'fdi', teeth: [] } },
      visits_list: { ok: [] },
      plans_list: { ok: [] },
    });
    await page.goto(stage.server.origin + '/#/visits/v-1');
    const banner = page.getByRole('link', { name: '2 تنبيه طبي' });
    await banner.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'تنبيهات طبية' });
    await dialog.waitFor();
    const acknowledge = 'dialog:قرأت هذه التنبيهات';
    await expect.poll(() => page.evaluate(focused)).toBe(acknowledge);
    // The patient page's heading has drawn by now; the focus stays in the dialog.
    await page.locator('main h1', { hasText: 'منى عادل' }).waitFor();
    expect(await page.evaluate(focused)).toBe(acknowledge);
    for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await page.evaluate(focused)).toMatch(/^dialog:/);
    }
    await page.keyboard.press('Tab');
    expect(await page.evaluate(focused)).toBe(acknowledge);
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect
      .poll(() => page.evaluate(() => `${document.activeElement?.tagName}:${document.activeElement?.textContent}`))
      .toBe('H1:منى عادل');
    expect(problems).toEqual([]);
    await page.close();
  });
});
