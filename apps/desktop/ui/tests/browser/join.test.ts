// The join panel and the join resume screen in the built interface over a
// bridge double, in both languages at 1024×640: the cloud way's one-time
// code field and large-download notice, the file way's refused name marked
// on its field with the file kept, and the resume screen's discard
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
    code: 'رمز الاسترداد',
    chooseFile: 'اختيار الملف',
    tooLong: 'النص طويل جدًا: حتى 80 حرفًا.',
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
    code: 'Recovery code',
    chooseFile: 'Choose the file',
    tooLong: 'That text is too long: at most 80 characters.',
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

    it(`marks a name the file join refused and keeps the file, by the keyboard (${language})`, async () => {
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      const replies: Answer[] = [
        {
          error: {
            code: 'text_too_long',
            message: 'validation failed: text_too_long',
            member: 'deviceName',
            limit: 80,
          },
        },
        { ok: null },
      ];
      const bridge = await installBridge(page, {
        bootstrap: { ok: testBootstrap({ setupState: 'needsSetup', orgId: null, language }) },
        set_ui_language: { ok: null },
        join_info: { ok: { relay: 'none', dev: false, devRelayFolder: null } },
        join_file_pick: {
          ok: { fileName: 'clinic.qlsync', senderName: 'Reception', full: true, rows: 12, createdAt: 1, sameOrg: true },
        },
        join_file_apply: () => replies.shift() ?? { ok: null },
      });
      await page.goto(stage.server.origin + '/');
      await page.getByRole('button', { name: text.link }).click();
      await page.getByLabel(text.code, { exact: true }).fill('ABCD-EFGH');
      await page.getByRole('button', { name: text.chooseFile, exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.getByText(/clinic\.qlsync/).waitFor();
      const name = page.getByLabel(text.device, { exact: true });
      await name.fill('x'.repeat(81));
      await page.keyboard.press('Enter');
      // The name is marked with its message and has the focus; the file stays chosen.
      await expect.poll(() => name.getAttribute('aria-invalid')).toBe('true');
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
      expect(
        await name.evaluate(
          (field) => document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent,
        ),
      ).toBe(text.tooLong);
      expect(await page.getByRole('alert').count()).toBe(0);
      await page.getByText(/clinic\.qlsync/).waitFor();
      expect(await accessibilityViolations(page)).toEqual([]);
      expect(await page.evaluate(sideways)).toBe(false);
      await name.fill('Doctor 2');
      await page.keyboard.press('Enter');
      await expect
        .poll(() =>
          bridge.calls.filter((call) => call.command === 'join_file_apply').map((call) => call.args.deviceName),
        )
        .toEqual(['x'.repeat(81), 'Doctor 2']);
      expect(bridge.calls.filter((call) => call.command === 'join_file_pick')).toHaveLength(1);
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
