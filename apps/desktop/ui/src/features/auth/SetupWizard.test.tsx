import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { setupFormDefaults, setupInputOf } from './setup/setup_input';
import { SetupWizard } from './SetupWizard';
import { panelOf } from '../../lib/routing/setup_entry';

const NEW_DEVICE = testBootstrap({
  setupState: 'needsSetup',
  orgId: null,
  orgNameAr: null,
  orgNameEn: null,
  deviceName: null,
});

async function type(label: string, value: string) {
  await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
}

async function next() {
  await act(async () => fireEvent.click(screen.getByRole('button', { name: /^(Next|Create clinic)$/ })));
}

const currentStep = () =>
  screen.getByRole('list', { name: /^Step/ }).querySelector('[aria-current="step"]')?.textContent;
const fieldError = (name: string) => document.querySelector(`[data-field-error="${name}"]`)?.textContent;

async function fillClinic(fileNumberStart = '1') {
  await type('Name (English)', ' Smile Dental ');
  await type('Name of this device', ' Reception ');
  await type('First patient file number', fileNumberStart);
}

async function fillOwner() {
  await type('Username', ' Dr.Sara ');
  await type('Display name (English)', ' Sara ');
  await type('PIN or password', '1234');
  await type('Repeat it', '1234');
}

describe('setup wizard', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('set_ui_language', { ok: null });
    // Each case starts on a page of its own, not on the entry a case before left.
    window.history.replaceState(null, '');
  });
  afterEach(() => vi.unstubAllGlobals());

  it('starts on the language step in the interface language and switches it', async () => {
    renderScreen(<SetupWizard />, { language: 'ar', bootstrap: NEW_DEVICE });
    expect(screen.getByRole('heading', { name: 'إعداد عيادتك' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'العربية' }).getAttribute('aria-checked')).toBe('true');
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'English' })));
    expect(document.documentElement.dir).toBe('ltr');
    expect(screen.getByRole('radio', { name: 'English' }).getAttribute('aria-checked')).toBe('true');
    expect(bridge.calls).toContainEqual({ command: 'set_ui_language', args: { lang: 'en' } });
    expect(currentStep()).toBe('1Language');
    expect(screen.getByRole('list', { name: 'Step 1 of 5' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Back' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('does not leave the clinic step without a name, and shows the message under the Arabic name', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    expect(currentStep()).toBe('2Clinic');
    expect(document.activeElement).toBe(screen.getByLabelText('Name (Arabic)'));
    await type('Name of this device', 'Reception');
    await next();
    expect(currentStep()).toBe('2Clinic');
    expect(fieldError('orgNameAr')).toBe('Enter the clinic name in Arabic or English.');
    await type('Name (Arabic)', 'عيادة');
    expect(fieldError('orgNameAr')).toBeUndefined();
  });

  const starts: [text: string, accepted: boolean][] = [
    ['0', false],
    ['01', false],
    ['1234567890', false],
    ['1.5', false],
    ['', false],
    ['999999999', true],
    ['1', true],
  ];
  for (const [text, accepted] of starts) {
    it(`${accepted ? 'accepts' : 'refuses'} "${text}" as the first file number`, async () => {
      renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
      await next();
      await fillClinic(text);
      await next();
      expect(currentStep()).toBe(accepted ? '3Owner account' : '2Clinic');
      expect(fieldError('fileNumberStart')).toBe(
        accepted ? undefined : 'The first file number must be a positive whole number.',
      );
    });
  }

  it('clears both secret fields when switching between PIN and password', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    await type('PIN or password', '1234');
    await type('Repeat it', '1234');
    expect(screen.getByText('4–12 digits')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'Password' })));
    expect((screen.getByLabelText('PIN or password') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Repeat it') as HTMLInputElement).value).toBe('');
    expect(screen.getByText('At least 6 characters')).toBeTruthy();
  });

  it('reports a different repeat only once the secret itself is valid', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    expect(fieldError('username')).toBeUndefined();
    await type('Username', 'owner');
    await type('PIN or password', '12');
    await type('Repeat it', '99');
    await next();
    expect(fieldError('secret')).toBe('PIN must be 4–12 digits.');
    expect(fieldError('secretConfirm')).toBeUndefined();
    await type('PIN or password', '1234');
    expect(fieldError('secretConfirm')).toBe('The two entries do not match');
  });

  it('offers the fourteen time zones, and Saturday, Sunday or Monday as the week start in either language', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    await fillOwner();
    await next();
    const options = (label: string) =>
      [...(screen.getByLabelText(label) as HTMLSelectElement).options].map((option) => option.text);
    const values = (label: string) =>
      [...(screen.getByLabelText(label) as HTMLSelectElement).options].map((option) => option.value);
    expect(values('Time zone')).toEqual([
      'Africa/Cairo',
      'Asia/Riyadh',
      'Asia/Dubai',
      'Asia/Kuwait',
      'Asia/Qatar',
      'Asia/Bahrain',
      'Asia/Muscat',
      'Asia/Amman',
      'Asia/Beirut',
      'Asia/Baghdad',
      'Africa/Tripoli',
      'Africa/Khartoum',
      'Europe/London',
      'UTC',
    ]);
    // Labelled by the city and its offset, kept left to right inside the label.
    expect(options('Time zone')[0]).toMatch(/^Cairo \(\u2066UTC\+0[23]:00\u2069\)$/);
    expect(options('Time zone').at(-1)).toBe('Coordinated Universal Time (\u2066UTC+00:00\u2069)');
    expect((screen.getByLabelText('Time zone') as HTMLSelectElement).value).toBe('Africa/Cairo');
    expect(options('Week starts on')).toEqual(['Saturday', 'Sunday', 'Monday']);
    expect(options('Tooth numbering')).toEqual([
      'FDI (two-digit, e.g. 11, 36)',
      'Universal (1–32, e.g. 8, 19)',
      'Palmer (quadrant + 1–8)',
    ]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'العربية' })));
    expect(screen.getByRole('list', { name: 'الخطوة 4 من 5' })).toBeTruthy();
    expect(options('المنطقة الزمنية')[1]).toBe('الرياض (\u2066UTC+03:00\u2069)');
    expect((screen.getByLabelText('المنطقة الزمنية') as HTMLSelectElement).dir).toBe('rtl');
    expect(options('أول أيام الأسبوع')).toEqual(['السبت', 'الأحد', 'الاثنين']);
  });

  it('goes back a step with the page’s Back, keeping what was typed', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    expect(currentStep()).toBe('3Owner account');
    await act(async () => window.history.back());
    await waitFor(() => expect(currentStep()).toBe('2Clinic'));
    expect((screen.getByLabelText('Name (English)') as HTMLInputElement).value).toBe(' Smile Dental ');
    await act(async () => window.history.back());
    await waitFor(() => expect(currentStep()).toBe('1Language'));
    // Forward again, on to the step it left.
    await act(async () => window.history.forward());
    await waitFor(() => expect(currentStep()).toBe('2Clinic'));
  });

  it('puts the focus on the first field of each step it opens, going on or back', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    expect(document.activeElement).toBe(screen.getByLabelText('Username'));
    await fillOwner();
    await next();
    expect(document.activeElement).toBe(screen.getByLabelText('Tooth numbering'));
    for (const [step, first] of [
      ['3Owner account', 'Username'],
      ['2Clinic', 'Name (Arabic)'],
    ]) {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back' })));
      expect(currentStep()).toBe(step);
      expect(document.activeElement).toBe(screen.getByLabelText(first));
    }
    // The first step's "Back" is off: the chosen language takes the focus.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back' })));
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'English' }));
  });

  it('refuses seven closed days and allows none, re-checking at once', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    await fillOwner();
    await next();
    expect(currentStep()).toBe('4Preferences');
    const closed = within(screen.getByRole('group', { name: 'Clinic closed on' }));
    const boxes = closed.getAllByRole('checkbox') as HTMLInputElement[];
    // Week order from Saturday; Friday (5) is closed at first.
    expect(boxes.map((box) => box.parentElement?.textContent)).toEqual([
      'Sat',
      'Sun',
      'Mon',
      'Tue',
      'Wed',
      'Thu',
      'Fri',
    ]);
    expect(boxes.map((box) => box.checked)).toEqual([false, false, false, false, false, false, true]);
    for (const box of boxes.slice(0, 6)) await act(async () => fireEvent.click(box));
    expect(fieldError('weekendDays')).toBe('Choose valid closed days.');
    for (const box of boxes) await act(async () => fireEvent.click(box));
    expect(fieldError('weekendDays')).toBeUndefined();
  });

  it('sends everything once, in the interface language, and waits for the new bootstrap answer', async () => {
    bridge.answer('setup_create_org', { ok: testSession() });
    bridge.answer('bootstrap', { ok: testBootstrap({ setupState: 'recoveryPending', session: testSession() }) });
    renderScreen(<SetupWizard />, { language: 'ar', bootstrap: NEW_DEVICE });
    await act(async () => fireEvent.click(screen.getByRole('radio', { name: 'English' })));
    await next();
    await fillClinic('999999999');
    await next();
    await fillOwner();
    await next();
    await act(async () => fireEvent.change(screen.getByLabelText('Week starts on'), { target: { value: '1' } }));
    await act(async () => fireEvent.click(screen.getByRole('checkbox', { name: 'Sun' })));
    await next();
    const sent = bridge.calls.filter((call) => call.command === 'setup_create_org');
    expect(sent).toHaveLength(1);
    expect(sent[0].args).toEqual({
      input: {
        orgNameAr: null,
        orgNameEn: 'Smile Dental',
        deviceName: 'Reception',
        language: 'en',
        timezone: 'Africa/Cairo',
        toothNumbering: 'fdi',
        weekStart: 1,
        weekendDays: [5, 7],
        fileNumberStart: 999999999,
        owner: {
          username: 'dr.sara',
          displayNameAr: null,
          displayNameEn: 'Sara',
          secretKind: 'pin',
          secret: '1234',
          preferredLanguage: 'en',
        },
      },
    });
    expect(bridge.count('bootstrap')).toBe(1);
  });

  it('stays on the last step with every value and a banner when the command fails', async () => {
    bridge.answer('setup_create_org', {
      error: { code: 'forbidden', message: 'forbidden: this device already belongs to an organization' },
    });
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await next();
    await fillClinic();
    await next();
    await fillOwner();
    await next();
    await next();
    expect(screen.getByRole('alert').textContent).toBe('This action is not allowed.');
    expect(currentStep()).toBe('4Preferences');
    expect((screen.getByRole('button', { name: 'Create clinic' }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back' })));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe(' Dr.Sara ');
  });

  it('offers the restore and join panels from the first step and comes back with the values kept', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup instead' })));
    expect(document.querySelector('[data-panel="restore"]')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back to setup' })));
    await act(async () =>
      fireEvent.click(screen.getByRole('button', { name: 'Join a clinic that already uses Quillora' })),
    );
    expect(document.querySelector('[data-panel="join"]')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back' })));
    expect(currentStep()).toBe('1Language');
  });

  it('makes the join and restore panels entries of the page’s history', async () => {
    renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restore from a backup instead' })));
    expect(document.querySelector('[data-panel="restore"]')).toBeTruthy();
    await act(async () => window.history.back());
    await waitFor(() => expect(currentStep()).toBe('1Language'));
    await act(async () => window.history.forward());
    await waitFor(() => expect(document.querySelector('[data-panel="restore"]')).toBeTruthy());
    // The panel's own Back leaves its entry as the page's does.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back to setup' })));
    expect(currentStep()).toBe('1Language');
    await waitFor(() => expect(panelOf(window.history.state)).toBe('wizard'));
    await act(async () =>
      fireEvent.click(screen.getByRole('button', { name: 'Join a clinic that already uses Quillora' })),
    );
    expect(document.querySelector('[data-panel="join"]')).toBeTruthy();
    expect(panelOf(window.history.state)).toBe('join');
    await act(async () => window.history.back());
    await waitFor(() => expect(currentStep()).toBe('1Language'));
  });

  it.each([
    { panel: 'join', open: 'Join a clinic that already uses Quillora', name: 'Name of this device' },
    { panel: 'restore', open: 'Restore from a backup instead', name: 'Name of this computer' },
  ])(
    'comes back on the $panel panel after a Reload with the name typed, never a secret',
    async ({ panel, open, name }) => {
      bridge.answer('join_info', { ok: { relay: 'supabase', orgs: [] } });
      const first = renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: open })));
      const shownName = await screen.findByLabelText(name).catch(() => null);
      if (shownName) await act(async () => fireEvent.change(shownName, { target: { value: 'Reception' } }));
      const code = screen.queryByLabelText(/recovery code/i);
      if (code) await act(async () => fireEvent.change(code, { target: { value: 'K7Q2-M9XD' } }));
      // A Reload: the page starts again on the same entry.
      first.unmount();
      renderScreen(<SetupWizard />, { language: 'en', bootstrap: NEW_DEVICE });
      expect(document.querySelector(`[data-panel="${panel}"]`)).toBeTruthy();
      if (shownName) expect((screen.getByLabelText(name) as HTMLInputElement).value).toBe('Reception');
      expect(JSON.stringify(window.history.state)).not.toContain('K7Q2');
      // Back from the reloaded panel is the wizard's first step.
      await act(async () =>
        fireEvent.click(screen.getByRole('button', { name: panel === 'join' ? 'Back' : 'Back to setup' })),
      );
      expect(currentStep()).toBe('1Language');
      expect(JSON.stringify(window.history.state)).not.toContain('Reception');
    },
  );
});

describe('setup input', () => {
  it('trims, turns empty names into null and lower-cases the user name, keeping the secret as typed', () => {
    const values = {
      ...setupFormDefaults('ar'),
      orgNameAr: '  عيادة  ',
      orgNameEn: '   ',
      displayNameAr: ' ',
      username: ' OWNER ',
      secret: ' 12345 ',
    };
    const input = setupInputOf(values, 'ar');
    expect(input.orgNameAr).toBe('عيادة');
    expect(input.orgNameEn).toBeNull();
    expect(input.owner).toMatchObject({
      username: 'owner',
      displayNameAr: null,
      secret: ' 12345 ',
      preferredLanguage: 'ar',
    });
    expect(Object.keys(input)).toEqual([
      'orgNameAr',
      'orgNameEn',
      'deviceName',
      'language',
      'timezone',
      'toothNumbering',
      'weekStart',
      'weekendDays',
      'fileNumberStart',
      'owner',
    ]);
  });

  it('sends a PIN and the first file number in Western digits, a password as typed', () => {
    const typed = {
      ...setupFormDefaults('ar'),
      fileNumberStart: '\u0661\u0660\u0660',
      secret: '\u0661\u0662\u0663\u0664',
    };
    expect(setupInputOf(typed, 'ar')).toMatchObject({ fileNumberStart: 100, owner: { secret: '1234' } });
    const password = { ...typed, secretKind: 'password' as const, secret: '\u0661\u0662\u0663\u0664\u0665\u0666' };
    expect(setupInputOf(password, 'ar').owner.secret).toBe('\u0661\u0662\u0663\u0664\u0665\u0666');
  });
});
