// A new installation as its first user meets it, against the real program:
// the setup wizard in Arabic and right to left (or English once chosen), its
// field checks, the recovery sheet with the program's own code, and the home
// screen with the getting-started checklist.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { fileBrowser, openProgram, OWNER, until } from '../support/clinic.mjs';
import { documentLanguage } from '../support/screens.mjs';
import { FIRST_RUN_TEXTS as TEXTS } from '../../../apps/desktop/ui/tests/expected_texts.mjs';

const ARABIC_PIN = '\u0661\u0662\u0663\u0664';

const browser = fileBrowser();

describe('first run', () => {
  for (const language of ['ar', 'en']) {
    test(`goes from the wizard to the home screen ${language === 'ar' ? 'in Arabic, right to left' : 'after choosing English'}`, async () => {
      const run = await openProgram(browser);
      const { page, calls, check } = run;
      const text = TEXTS[language];
      const field = (label) => page.getByLabel(label, { exact: true });
      try {
        await page.getByRole('heading', { name: TEXTS.ar.title }).waitFor();
        assert.deepEqual(await documentLanguage(page), ['ar', 'rtl']);
        if (language === 'en') {
          // Keyboard only: the checked card is the group's one Tab stop, and
          // the arrow that points forward in right to left (left) moves on.
          await page.getByRole('radio', { name: 'العربية' }).focus();
          await page.keyboard.press('ArrowLeft');
          await page.getByRole('heading', { name: text.title }).waitFor();
          assert.deepEqual(await documentLanguage(page), ['en', 'ltr']);
          assert.deepEqual(calls.find((call) => call.command === 'set_ui_language')?.args, { lang: 'en' });
        }
        await check('setup-language');
        await page.getByRole('button', { name: text.next }).click();

        // Clinic: no name at all, then "01" as the first file number, are refused.
        await field(text.device).fill('Reception');
        await page.getByRole('button', { name: text.next }).click();
        await page.getByText(text.nameError).waitFor();
        await check('setup-clinic-errors');
        await field(text.nameAr).fill('عيادة النور');
        await field(text.fileStart).fill('01');
        await page.getByRole('button', { name: text.next }).click();
        await page.getByText(text.fileError).waitFor();
        // Typed on an Arabic keyboard layout.
        await field(text.fileStart).fill('\u0661\u0660\u0660');
        await until(async () => (await page.getByText(text.fileError).count()) === 0, 'the file-number message stays');
        await check('setup-clinic');
        await page.getByRole('button', { name: text.next }).click();

        // Owner: switching the secret kind empties both secret fields.
        await field(text.username).fill(OWNER.username);
        await field(text.displayNameAr).fill(OWNER.displayNameAr);
        await field(text.displayNameEn).fill(OWNER.displayNameEn);
        await field(text.secret).fill(OWNER.pin);
        await field(text.repeat).fill(OWNER.pin);
        await page.getByRole('radio', { name: text.password, exact: true }).click();
        assert.deepEqual([await field(text.secret).inputValue(), await field(text.repeat).inputValue()], ['', '']);
        await page.getByRole('radio', { name: text.pin, exact: true }).click();
        await field(text.secret).fill(ARABIC_PIN);
        await field(text.repeat).fill(ARABIC_PIN);
        await check('setup-owner');
        await page.getByRole('button', { name: text.next }).click();

        await page.getByRole('button', { name: text.create }).waitFor();
        await check('setup-preferences');
        await page.getByRole('button', { name: text.create }).click();

        // The recovery sheet shows the program's own code, left to right.
        await page.getByTestId('recovery-sheet').waitFor();
        const created = calls.find((call) => call.command === 'setup_create_org').args.input;
        assert.equal(created.fileNumberStart, 100);
        assert.equal(created.owner.secret, '1234');
        await page.getByText(text.onlyWay).waitFor();
        assert.equal(created.language, language);
        assert.equal(created.owner.preferredLanguage, language);
        const items = page.getByTestId('recovery-groups').locator('li');
        assert.equal(await items.count(), 6);
        const groups = [];
        for (let index = 0; index < 6; index += 1) {
          const group = /[0-9A-Z]{4}/.exec(await items.nth(index).innerText());
          assert.ok(group, `group ${index + 1} shows four characters`);
          groups.push(group[0]);
        }
        const first = await items.nth(0).boundingBox();
        const second = await items.nth(1).boundingBox();
        assert.ok(first.x < second.x, 'the groups run left to right');
        const sheet = await run.command('recovery_sheet');
        assert.equal(sheet.body.recoveryCode, groups.join('-'));
        await check('recovery-sheet');

        // Typing the asked group (after one wrong entry) finishes setup.
        await page.getByLabel(text.ack).check();
        const prompt = await page.getByText(/^(Type group|اكتب المجموعة رقم) \d/).innerText();
        const asked = Number(/(\d)/.exec(prompt)[1]);
        const entry = page.locator('input[maxlength="4"]');
        const other = groups.find((group) => group !== groups[asked - 1]) ?? 'ZZZZ';
        await entry.fill(other);
        await page.getByRole('button', { name: text.confirm }).click();
        await page.getByText(text.mismatch).waitFor();
        await check('recovery-sheet-confirm');
        await entry.fill(groups[asked - 1].toLowerCase());
        await page.getByRole('button', { name: text.confirm }).click();

        await page.getByRole('heading', { name: text.welcome }).waitFor();
        const checklist = page.getByRole('region', { name: text.checklist });
        await checklist.waitFor();
        await checklist.getByText(text.progress).waitFor();
        assert.deepEqual(await documentLanguage(page), language === 'ar' ? ['ar', 'rtl'] : ['en', 'ltr']);
        await check('home');

        // The home screen takes the focus on its heading once setup is done.
        await until(() => page.evaluate(() => document.activeElement?.tagName === 'H1'), 'the home screen did not take the focus on its heading');

        // Keyboard only: the first Tab from the top of the page reaches the
        // skip link, which takes the focus past the menu to the content.
        await page.evaluate(() => {
          const top = document.createElement('span');
          top.tabIndex = -1;
          document.body.prepend(top);
          top.focus();
          top.remove();
        });
        await page.keyboard.press('Tab');
        const skip = page.getByRole('link', { name: text.skipLink });
        assert.ok(await skip.evaluate((element) => element === document.activeElement), 'the first Tab stop is the skip link');
        await page.keyboard.press('Enter');
        assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'MAIN');

        // The PIN chosen in Eastern Arabic digits signs in typed the same way.
        await page.getByRole('button', { name: text.signOut }).click();
        await page.getByRole('heading', { name: text.signInTitle }).waitFor();
        // The user list comes after the heading: a PIN sent before it is there
        // goes with no user, and the form asks for one instead of signing in.
        const user = page.locator('[data-gate="sign-in"] select');
        await user.waitFor();
        await until(async () => (await user.inputValue()) === OWNER.username, 'the sign-in screen does not offer the owner');
        await page.getByLabel(text.secret, { exact: true }).fill(ARABIC_PIN);
        await page.getByRole('button', { name: text.signIn, exact: true }).click();
        await page.getByRole('heading', { name: text.welcome }).waitFor();
        const confirms = calls.filter((call) => call.command === 'recovery_confirm').map((call) => call.args.groupIndex);
        assert.deepEqual(confirms, [asked - 1, asked - 1]);
        const bootstrap = await run.command('bootstrap');
        assert.equal(bootstrap.body.setupState, 'complete');
        assert.equal(bootstrap.body.language, language);
      } finally {
        assert.equal(await run.close(), 0);
      }
    });
  }
});
