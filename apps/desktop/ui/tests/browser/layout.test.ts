// The signed-in layout: no horizontal scrollbar at the smallest window size in
// either direction, the sidebar on the start side, routes and "Not Found".
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { testBootstrap, testSession } from '../../src/test/fixtures';
import { installBridge, watchProblems, useStage } from './harness';
import { horizontalOverflow } from './screens';

const stage = useStage();

async function signedIn(
  language: 'ar' | 'en',
  hash = '#/',
  counts: unknown = { schedule: 2, numbers: 3, overwritten: 7 },
) {
  const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
  const problems = watchProblems(page);
  const bridge = await installBridge(page, {
    bootstrap: { ok: testBootstrap({ session: testSession(), language }) },
    conflicts_counts: { ok: counts },
    auth_logout: { ok: null },
    auth_lock: { ok: null },
    session_touch: { ok: null },
  });
  await page.goto(stage.server.origin + '/' + hash);
  await page.getByTestId('sidebar').waitFor();
  return { page, problems, bridge };
}

// On a window this short the sidebar's foot is one row with a menu.
async function footAction(page: Page, name: string) {
  await page.getByTestId('sidebar').locator('[aria-haspopup="menu"]').click();
  await page.getByRole('menuitem', { name, exact: true }).click();
}

describe('signed-in layout', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`has no horizontal scrollbar at 1024×640 in ${language}`, async () => {
      const { page, problems } = await signedIn(language);
      expect(await horizontalOverflow(page)).toEqual({ page: false, scrollers: [] });
      const box = await page.getByTestId('sidebar').boundingBox();
      // The sidebar stands at the start of the reading direction.
      if (language === 'ar') expect(box!.x + box!.width).toBeGreaterThan(1000);
      else expect(box!.x).toBe(0);
      // Every entry of the menu can be reached, the last one included.
      const last = page.getByTestId('sidebar').getByRole('link').last();
      await last.scrollIntoViewIfNeeded();
      const lastBox = (await last.boundingBox())!;
      expect(lastBox.y + lastBox.height).toBeLessThanOrEqual(640);
      expect(
        await page.getByRole('navigation', { name: language === 'ar' ? 'القائمة الرئيسية' : 'Main menu' }).count(),
      ).toBe(1);
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  it('moves the sidebar to the left when switching to English', async () => {
    const { page, bridge } = await signedIn('ar');
    bridge.set('set_ui_language', { ok: null });
    await footAction(page, 'English');
    await page.getByRole('link', { name: 'Waiting room' }).waitFor();
    expect((await page.getByTestId('sidebar').boundingBox())!.x).toBe(0);
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('ltr');
    expect(await horizontalOverflow(page)).toEqual({ page: false, scrollers: [] });
    await page.close();
  });

  it('marks only the longest matching entry and shows the conflicts badge', async () => {
    const { page } = await signedIn('en', '#/settings/medical');
    const current = page.locator('[aria-current="page"]');
    await expect.poll(() => current.allInnerTexts()).toEqual(['Medical history form']);
    await page.getByRole('link', { name: 'Settings', exact: true }).click();
    await expect.poll(() => current.allInnerTexts()).toEqual(['Settings']);
    await expect.poll(() => page.getByRole('link', { name: /To review/ }).innerText()).toContain('5');
    await page.close();
  });

  it('shows "Not Found" inside the layout for an unknown address', async () => {
    const { page } = await signedIn('ar', '#/nowhere');
    await page.getByText('Not Found', { exact: true }).waitFor();
    await page.getByRole('link', { name: 'المرضى', exact: true }).click();
    await page.getByRole('heading', { name: 'المرضى' }).waitFor();
    expect(await page.getByText('Not Found').count()).toBe(0);
    await page.goto(stage.server.origin + '/#/patients/p-1/extra');
    await page.getByText('Not Found', { exact: true }).waitFor();
    await page.close();
  });

  it('matches paths without regard to case, "new" before a patient id', async () => {
    const { page } = await signedIn('en', '#/PATIENTS/New?name=Test');
    await page.getByRole('heading', { name: 'New patient file' }).waitFor();
    expect(await page.locator('[aria-current="page"]').allInnerTexts()).toEqual(['Patients']);
    await page.close();
  });

  it("puts the focus on the new screen's heading after a route change and names the document after it", async () => {
    const { page } = await signedIn('en', '#/settings/medical');
    const focused = () =>
      page.evaluate(() => `${document.activeElement?.tagName}:${document.activeElement?.textContent}`);
    await page.getByRole('heading', { name: 'Medical history form' }).waitFor();
    expect(await page.title()).toBe('Medical history form — Quillora');
    // Arriving is not a change: the focus stays at the page's start.
    expect(await focused()).toMatch(/^BODY:/);
    await page.getByRole('link', { name: 'Trash', exact: true }).click();
    await expect.poll(focused).toMatch(/^H1:Trash/);
    expect(await page.title()).toBe('Trash — Quillora');
    // Back by history is a change too.
    await page.goBack();
    await expect.poll(focused).toBe('H1:Medical history form');
    await page.close();
  });

  it('shows no badge when there are no schedule or number conflicts', async () => {
    const { page } = await signedIn('en', '#/', { schedule: 0, numbers: 0, overwritten: 4 });
    await page.waitForTimeout(100);
    expect(await page.getByRole('link', { name: /To review/ }).innerText()).toBe('To review');
    await page.close();
  });

  it('locks at once and sends auth_lock; signing out lands on "/" after the next sign-in', async () => {
    const { page, bridge } = await signedIn('en', '#/calendar');
    // Keyboard only: Escape closes the foot's menu and gives the focus back.
    const menuButton = page.getByTestId('sidebar').locator('[aria-haspopup="menu"]');
    await menuButton.click();
    await page.keyboard.press('Escape');
    expect(await menuButton.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(await page.getByRole('menu').count()).toBe(0);
    await footAction(page, 'Lock');
    await page.locator('[data-gate="lock"]').waitFor();
    expect(bridge.calls.map((call) => call.command)).toContain('auth_lock');
    expect(new URL(page.url()).hash).toBe('#/calendar');
    await page.close();

    const second = await signedIn('en', '#/calendar');
    await footAction(second.page, 'Sign out');
    await second.page.locator('[data-gate="sign-in"]').waitFor();
    // The route is set through the router once the sign-in form is up.
    await expect.poll(() => new URL(second.page.url()).hash).toBe('#/');
    await second.page.close();
  });

  it('runs under the page policy: an inline script is refused', async () => {
    const { page } = await signedIn('en');
    const ran = await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inline = true';
      document.head.appendChild(script);
      return (window as unknown as { __inline?: boolean }).__inline === true;
    });
    expect(ran).toBe(false);
    await page.close();
  });
});
