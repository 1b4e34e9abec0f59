// A new installation as its first user meets it: the setup wizard (Arabic and
// right to left unless English is chosen), the recovery sheet, and the home
// screen with the getting-started checklist.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { fakeClinic, OWNER_PIN, RECOVERY_CODE } from './fake_clinic';
import { installBridge, watchProblems, useStage } from './harness';
import {
  accessibilityViolations,
  focusedControl,
  horizontalOverflow,
  shoot,
  tabTo,
  untranslatedTexts,
} from './screens';
import { FIRST_RUN_TEXTS as TEXTS } from '../expected_texts.mjs';

const stage = useStage();

// What another installation's backup says of itself once opened.
const BACKUP_INFO = {
  appVersion: '1.4.0',
  schemaVersion: 20,
  orgId: 'org-9',
  createdAt: Date.UTC(2025, 0, 31),
  counts: { patients: 3 },
  blobCount: 0,
  sizeBytes: 4096,
  needsMigration: false,
};

async function documentLanguage(page: Page) {
  return page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
}

// The focused element: a heading by its text, a field by its id.
function focused(page: Page) {
  return page.evaluate(() => {
    const active = document.activeElement;
    return active ? `${active.tagName}:${active.tagName === 'H1' ? active.textContent : active.id}` : '';
  });
}

async function fieldValue(page: Page, label: string) {
  return page.getByLabel(label, { exact: true }).inputValue();
}

describe('first run', () => {
  for (const language of ['ar', 'en'] as const) {
    it(`goes from the wizard to the home screen${language === 'en' ? ' after choosing English' : ' in Arabic, right to left'}`, async () => {
      const clinic = fakeClinic({ setupState: 'needsSetup' });
      const page = await stage.browser.newPage({ viewport: { width: 1280, height: 860 } });
      page.setDefaultTimeout(8_000);
      const problems = watchProblems(page);
      const bridge = await installBridge(page, clinic.handlers);
      const text = TEXTS[language];
      const checkScreen = async (name: string) => {
        await shoot(page, name);
        expect(await untranslatedTexts(page), name).toEqual([]);
        expect(problems, name).toEqual([]);
      };
      await page.goto(stage.server.origin + '/');

      await page.getByRole('heading', { name: TEXTS.ar.title }).waitFor();
      expect(await documentLanguage(page)).toEqual(['ar', 'rtl']);
      if (language === 'en') {
        await page.getByRole('radio', { name: 'English' }).click();
        await page.getByRole('heading', { name: text.title }).waitFor();
        expect(await documentLanguage(page)).toEqual(['en', 'ltr']);
        expect(bridge.calls).toContainEqual({ command: 'set_ui_language', args: { lang: 'en' } });
      }
      await checkScreen('setup-language');
      await page.getByRole('button', { name: text.next }).click();

      // Clinic: no name, then "01" as the first file number, are refused.
      await page.getByLabel(text.device, { exact: true }).fill('Reception');
      await page.getByRole('button', { name: text.next }).click();
      await page.getByText(text.nameError).waitFor();
      await checkScreen('setup-clinic-errors');
      await page.getByLabel(text.nameAr, { exact: true }).fill('عيادة النور');
      await page.getByLabel(text.fileStart, { exact: true }).fill('01');
      await page.getByRole('button', { name: text.next }).click();
      await page.getByText(text.fileError).waitFor();
      await page.getByLabel(text.fileStart, { exact: true }).fill('1001');
      await expect.poll(() => page.getByText(text.fileError).count()).toBe(0);
      await checkScreen('setup-clinic');
      await page.getByRole('button', { name: text.next }).click();

      // Owner: switching the secret kind empties both secret fields.
      await page.getByLabel(text.username, { exact: true }).fill('owner');
      await page.getByLabel(text.secret, { exact: true }).fill(OWNER_PIN);
      await page.getByLabel(text.repeat, { exact: true }).fill(OWNER_PIN);
      await page.getByRole('radio', { name: text.password, exact: true }).click();
      expect([await fieldValue(page, text.secret), await fieldValue(page, text.repeat)]).toEqual(['', '']);
      await page.getByRole('radio', { name: text.pin, exact: true }).click();
      await page.getByLabel(text.secret, { exact: true }).fill(OWNER_PIN);
      await page.getByLabel(text.repeat, { exact: true }).fill(OWNER_PIN);
      await checkScreen('setup-owner');
      await page.getByRole('button', { name: text.next }).click();

      await page.getByRole('button', { name: text.create }).waitFor();
      // Each step opens on its first field, the last one too.
      expect(await focused(page)).toBe(
        'SELECT:' + (await page.getByLabel(text.toothNumbering, { exact: true }).getAttribute('id')),
      );
      await checkScreen('setup-preferences');
      await page.getByRole('button', { name: text.create }).click();

      // The recovery sheet: groups left to right whatever the language.
      const sheet = page.getByTestId('recovery-sheet');
      await sheet.waitFor();
      expect(clinic.state.created).toMatchObject({
        orgNameAr: 'عيادة النور',
        orgNameEn: null,
        fileNumberStart: 1001,
        language,
        owner: { username: 'owner', secretKind: 'pin', secret: OWNER_PIN, preferredLanguage: language },
      });
      const groups = page.getByTestId('recovery-groups').locator('li');
      const first = (await groups.nth(0).boundingBox())!;
      const second = (await groups.nth(1).boundingBox())!;
      expect(first.x).toBeLessThan(second.x);
      expect(await groups.nth(0).innerText()).toContain(RECOVERY_CODE.slice(0, 4));
      await expect.poll(() => focused(page)).toBe('H1:' + text.sheetTitle);
      await checkScreen('recovery-sheet');

      await page.getByLabel(text.ack).check();
      const prompt = await page.getByText(/^(Type group|اكتب المجموعة رقم) \d/).innerText();
      const asked = Number(/(\d)/.exec(prompt)![1]);
      const field = page.locator('input[maxlength="4"]');
      await field.fill(asked === 1 ? 'ZZZZ' : RECOVERY_CODE.split('-')[0]);
      await page.getByRole('button', { name: text.confirm }).click();
      await page.getByText(text.mismatch).waitFor();
      await checkScreen('recovery-sheet-confirm');
      await field.fill(RECOVERY_CODE.split('-')[asked - 1].toLowerCase());
      await page.getByRole('button', { name: text.confirm }).click();

      await page.getByRole('heading', { name: text.welcome }).waitFor();
      await page.getByRole('region', { name: text.checklist }).waitFor();
      await expect.poll(() => focused(page)).toBe('H1:' + text.welcome);
      expect(await documentLanguage(page)).toEqual(language === 'ar' ? ['ar', 'rtl'] : ['en', 'ltr']);
      await checkScreen('home');
      const confirms = bridge.calls
        .filter((call) => call.command === 'recovery_confirm')
        .map((call) => call.args.groupIndex);
      expect(confirms).toEqual([asked - 1, asked - 1]);
      await page.close();
    });
  }

  it('prints the sheet box alone', async () => {
    const clinic = fakeClinic({ setupState: 'recoveryPending', signedIn: true });
    const page = await stage.browser.newPage({ viewport: { width: 1280, height: 860 } });
    page.setDefaultTimeout(8_000);
    await installBridge(page, clinic.handlers);
    await page.goto(stage.server.origin + '/');
    await page.getByTestId('recovery-sheet').waitFor();
    await page.emulateMedia({ media: 'print' });
    expect(await page.getByTestId('recovery-sheet').isVisible()).toBe(true);
    expect(await page.getByRole('heading', { name: 'احفظ ورقة الاسترداد' }).isVisible()).toBe(false);
    expect(await page.getByRole('button', { name: 'طباعة الورقة' }).isVisible()).toBe(false);
    expect(await page.getByText(TEXTS.ar.ack).isVisible()).toBe(false);
    const box = (await page.getByTestId('recovery-sheet').boundingBox())!;
    expect([box.x, box.y]).toEqual([0, 0]);
    await page.close();
  });

  for (const language of ['ar', 'en'] as const) {
    it(`tells a user who is not the owner that setup is not finished, in ${language}`, async () => {
      const clinic = fakeClinic({ setupState: 'recoveryPending', signedIn: true, language });
      const page = await stage.browser.newPage({ viewport: { width: 1280, height: 860 } });
      page.setDefaultTimeout(8_000);
      const problems = watchProblems(page);
      clinic.handlers.bootstrap = (() => {
        const base = clinic.handlers.bootstrap;
        return async (args: Record<string, unknown>) => {
          const answer = (await base(args)) as { ok: { session: { user: Record<string, unknown> } } };
          answer.ok.session.user = {
            ...answer.ok.session.user,
            isOwner: false,
            username: 'reception',
            preferredLanguage: language,
          };
          return answer;
        };
      })();
      await installBridge(page, clinic.handlers);
      await page.goto(stage.server.origin + '/');
      await page
        .getByText(
          language === 'ar'
            ? 'لم يكتمل إعداد العيادة بعد. يجب أن يسجّل المالك الدخول لإكماله.'
            : 'Clinic setup is not finished. The owner must sign in to complete it.',
        )
        .waitFor();
      await shoot(page, 'recovery-not-owner');
      expect(await untranslatedTexts(page)).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  for (const language of ['ar', 'en'] as const) {
    it(`asks a new computer's name on the wizard's restore panel (${language})`, async () => {
      const words = {
        ar: {
          open: 'الاستعادة من نسخة احتياطية بدلًا من ذلك',
          panel: 'الاستعادة من نسخة احتياطية',
          choose: 'اختر ملف نسخة احتياطية…',
          name: 'اسم هذا الجهاز',
          restore: 'استعد على هذا الجهاز',
        },
        en: {
          open: 'Restore from a backup instead',
          panel: 'Restore from a backup',
          choose: 'Choose a backup file…',
          name: 'Name of this computer',
          restore: 'Restore on this PC',
        },
      }[language];
      const clinic = fakeClinic({ setupState: 'needsSetup', language });
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      const problems = watchProblems(page);
      const bridge = await installBridge(page, clinic.handlers);
      bridge.set('restore_pick', {
        ok: {
          fileName: 'clinic.qlbak',
          needsCode: false,
          info: BACKUP_INFO,
          sameOrg: false,
          freshInstall: true,
          ownComputer: false,
        },
      });
      await page.goto(stage.server.origin + '/');
      await page.getByRole('button', { name: words.open }).click();
      const panel = page.getByRole('region', { name: words.panel });
      await panel.getByRole('button', { name: words.choose }).click();
      const name = panel.getByLabel(words.name);
      await name.waitFor();
      const restore = panel.getByRole('button', { name: words.restore });
      expect(await restore.isDisabled()).toBe(true);
      await name.fill('Reception');
      expect(await restore.isDisabled()).toBe(false);
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      expect(await untranslatedTexts(page)).toEqual([]);
      await shoot(page, 'restore-fresh-name');
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  for (const language of ['ar', 'en'] as const) {
    it(`says a code that does not open the backup may mean a damaged file, by keyboard alone (${language})`, async () => {
      const words = {
        ar: {
          open: 'الاستعادة من نسخة احتياطية بدلًا من ذلك',
          choose: 'اختر ملف نسخة احتياطية…',
          code: 'رمز الاسترداد',
          openBackup: 'افتح النسخة',
          refused: 'رمز الاسترداد لا يفتح هذه النسخة. إن كان الرمز صحيحًا فقد يكون ملف النسخة تالفًا: جرّب نسخة أخرى.',
        },
        en: {
          open: 'Restore from a backup instead',
          choose: 'Choose a backup file…',
          code: 'Recovery code',
          openBackup: 'Open backup',
          refused:
            'The recovery code does not open this backup. If the code is right, the backup file may be damaged: try another backup.',
        },
      }[language];
      const clinic = fakeClinic({ setupState: 'needsSetup', language });
      const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
      page.setDefaultTimeout(8_000);
      const problems = watchProblems(page);
      const bridge = await installBridge(page, clinic.handlers);
      bridge.set('restore_pick', {
        ok: { fileName: 'clinic.qlbak', needsCode: true, info: null, sameOrg: false, freshInstall: true },
      });
      bridge.set('restore_inspect', {
        error: { code: 'backup_wrong_code', message: 'validation failed: backup_wrong_code' },
      });
      await page.goto(stage.server.origin + '/');
      await page.getByRole('button', { name: words.open }).waitFor();
      await tabTo(page, words.open);
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: words.choose }).waitFor();
      await tabTo(page, words.choose);
      await page.keyboard.press('Enter');
      await page.getByLabel(words.code, { exact: true }).waitFor();
      await tabTo(page, words.code);
      await page.keyboard.type('ABCD-EFGH-JKMN-PQRS-TVWX-YZ02');
      await tabTo(page, words.openBackup);
      await page.keyboard.press('Enter');
      await page.getByText(words.refused, { exact: true }).waitFor();
      // Said under the field, which has the focus again for another try.
      expect(await focusedControl(page)).toBe(words.code);
      expect(bridge.calls.filter((call) => call.command === 'restore_inspect')).toHaveLength(1);
      expect(await accessibilityViolations(page, { everyImpact: true })).toEqual([]);
      expect(await untranslatedTexts(page)).toEqual([]);
      expect((await horizontalOverflow(page)).page).toBe(false);
      await shoot(page, `restore-wrong-code-${language}`);
      expect(problems).toEqual([]);
      await page.close();
    });
  }

  it("restores another installation's backup from the wizard through the owner's account, busy while it runs", async () => {
    const clinic = fakeClinic({ setupState: 'needsSetup' });
    const page = await stage.browser.newPage({ viewport: { width: 1024, height: 640 } });
    page.setDefaultTimeout(8_000);
    const problems = watchProblems(page);
    const bridge = await installBridge(page, clinic.handlers);
    const picked = { fileName: 'clinic.qlbak', needsCode: true, info: null, sameOrg: false, freshInstall: true };
    bridge.set('restore_pick', { ok: picked });
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    bridge.set('restore_inspect_owner', async () => (await gate, { ok: { ...picked, info: BACKUP_INFO } }));
    await page.goto(stage.server.origin + '/');
    await page.getByRole('button', { name: 'الاستعادة من نسخة احتياطية بدلًا من ذلك' }).click();
    const panel = page.getByRole('region', { name: 'الاستعادة من نسخة احتياطية' });
    await panel.getByRole('button', { name: 'اختر ملف نسخة احتياطية…' }).click();
    await panel.getByRole('button', { name: 'استخدم حساب المالك بدلًا من رمز الاسترداد' }).click();
    await panel.getByLabel('بريد الحساب').fill('owner@clinic.test');
    await panel.getByLabel('كلمة مرور الحساب').fill('cloud pass');
    await shoot(page, 'restore-fresh-account');
    expect(await untranslatedTexts(page)).toEqual([]);
    const open = panel.getByRole('button', { name: 'سجّل الدخول وافتح النسخة' });
    await open.click();
    await expect.poll(() => open.isDisabled()).toBe(true);
    release();
    await panel.getByText('المرضى', { exact: true }).waitFor();
    expect(bridge.calls.find((call) => call.command === 'restore_inspect_owner')?.args).toEqual({
      email: 'owner@clinic.test',
      password: 'cloud pass',
      totp: null,
    });
    expect(problems).toEqual([]);
    await page.close();
  });
});
