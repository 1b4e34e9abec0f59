// The join panel and the join resume screen in the built interface over a
// bridge double, in both languages at 1024×640: the cloud way's one-time
// code field and large-download notice, and the resume screen's discard
// confirmation, each without a key left untranslated or a sideways scroll.
import { describe, expect, it } from 'vitest';
import { testBootstrap } from '../../src/test/fixtures';
import { installBridge, useStage, watchProblems, type Answer } from './harness';
import { accessibilityViolations, shoot, untranslatedTexts } from './screens';

const stage = useStage();
const MIB = 1_048_576;

const TEXTS = {
  ar: {
    link: 'الانضمام إلى عيادة تستخدم Quillora بالفعل',
    cloud: /^عبر السحابة/,
    device: 'اسم هذا الجهاز',
    email: 'البريد الإلكتروني لمالك العيادة',
    password: 'كلمة مرور المالك',
    totp: 'رمز تطبيق المصادقة (فقط إذا كان للحساب تسجيل دخول بخطوتين)',
    join: 'الانضمام إلى العيادة',
    large: 'لدى هذه العيادة بيانات كثيرة',
    anyway: 'الانضمام عبر الإنترنت على أي حال',
    discard: 'البدء من جديد',
    confirm: /^يضع هذا البيانات المنضمّة جزئيًا جانبًا/,
  },
  en: {
    link: 'Join a clinic that already uses Quillora',
    cloud: /^Through the cloud/,
    device: 'Name of this computer',
    email: "Clinic owner's email",
    password: "Owner's password",
    totp: 'Authenticator code (only if the account has two-step sign-in)',
    join: 'Join the clinic',
    large: 'This clinic has a lot of data',
    anyway: 'Join through the internet anyway',
    discard: 'Start over',
    confirm: /^This puts the half-joined data aside/,
  },
} as const;

const sideways = () => document.documentElement.scrollWidth > document.documentElement.clientWidth;

describe('join screens', () => {
  for (const language of ['ar', 'en'] as const) {
    const text = TEXTS[language];

    it(`asks for the one-time code and offers a file for a large download (${language})`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      const replies: Answer[] = [
        { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } },
        {
          ok: { status: 'large', plan: { batches: 40, bytes: 300 * MIB, estimatedMs: 1_806_000, recommendFile: true } },
        },
      ];
      const bridge = await installBridge(page, {
        bootstrap: { ok: testBootstrap({ setupState: 'needsSetup', orgId: null, language }) },
        set_ui_language: { ok: null },
        join_info: { ok: { relay: 'supabase', dev: false, devRelayFolder: null } },
        join_cloud: () => replies.shift() ?? { ok: { status: 'joined', plan: null } },
      });
      await page.goto(stage.server.origin + '/');
      await page.getByRole('button', { name: text.link }).click();
      await page.getByRole('radio', { name: text.cloud }).click();
      await page.getByLabel(text.device, { exact: true }).fill('Doctor 2');
      await page.getByLabel(text.email, { exact: true }).fill('owner@clinic.test');
      await page.getByLabel(text.password, { exact: true }).fill('secret');
      await page.getByRole('button', { name: text.join, exact: true }).click();
      // The join panel asking for the code: no accessibility violation of any impact.
      await page.getByLabel(text.totp, { exact: true }).waitFor();
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      await page.getByLabel(text.totp, { exact: true }).fill('123456');
      await page.getByRole('button', { name: text.join, exact: true }).click();
      await page.getByText(text.large).waitFor();
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      expect(await page.evaluate(sideways)).toBe(false);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'join-large');
      // The sign-in took that code: the join goes on with the next one.
      expect(await page.getByLabel(text.totp, { exact: true }).inputValue()).toBe('');
      await page.getByLabel(text.totp, { exact: true }).fill('654321');
      await page.getByRole('button', { name: text.anyway }).click();
      await page.getByText(text.large).waitFor({ state: 'detached' });
      const sent = bridge.calls
        .filter((call) => call.command === 'join_cloud')
        .map((call) => [call.args.totp, call.args.proceedLarge]);
      expect(sent).toEqual([
        [null, false],
        ['123456', false],
        ['654321', true],
      ]);
      expect(problems).toEqual([]);
      await page.close();
    });

    it(`confirms before starting over on the resume screen (${language})`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      const bridge = await installBridge(page, {
        bootstrap: { ok: testBootstrap({ joinPending: true, language }) },
        join_discard: { ok: null },
        app_restart: { ok: null },
      });
      await page.goto(stage.server.origin + '/');
      await page.getByRole('button', { name: text.discard }).click();
      await page.getByText(text.confirm).waitFor();
      expect(await page.evaluate(sideways)).toBe(false);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'join-discard');
      await page.getByRole('alert').getByRole('button', { name: text.discard }).click();
      await expect
        .poll(() =>
          bridge.calls.map((call) => call.command).filter((name) => name.startsWith('join_') || name === 'app_restart'),
        )
        .toEqual(['join_discard', 'app_restart']);
      expect(problems).toEqual([]);
      await page.close();
    });
  }
});
