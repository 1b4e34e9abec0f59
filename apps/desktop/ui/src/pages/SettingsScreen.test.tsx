import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { testOrgProfile, testOrgSettings } from '../test/fixtures';
import type { OrgSettings } from '../shared/settings/settings_data';
import { renderScreen, testBootstrap, testSession } from '../test/render_screen';
import { SettingsScreen } from './SettingsScreen';
import { InRouter } from '../test/in_router';

const SETTINGS = testOrgSettings;
const PROFILE = testOrgProfile;

// The screen at its address; `search` as a link opens it.
const settingsAt = (search = '') => (
  <InRouter href={`/settings${search}`} routes={[{ path: '/settings', component: SettingsScreen }]} />
);

describe('settings screen', () => {
  let bridge: FakeBridge;
  let stored: OrgSettings;
  beforeEach(() => {
    bridge = installFakeBridge();
    stored = { ...SETTINGS };
    bridge.answer('settings_get', () => ({ ok: { settings: stored, profile: PROFILE } }));
    bridge.answer('settings_save', (args) => {
      stored = args.settings as OrgSettings;
      return { ok: stored };
    });
    bridge.answer('profile_save', (args) => ({ ok: args.profile }));
    bridge.answer('bootstrap', { ok: testBootstrap({ digits: 'latn' }) });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = () =>
    renderScreen(settingsAt(), {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession({ isOwner: false }),
    });
  const card = (title: string) => screen.getByRole('region', { name: title });
  const saves = (command: string) =>
    bridge.calls.filter((call) => call.command === command).map((call) => Object.values(call.args)[0]);

  it.each([
    { search: '?card=security', focused: true },
    { search: '', focused: false },
    { search: '?card=elsewhere', focused: false },
  ])('opened at "$search" puts the focus on the security card: $focused', async ({ search, focused }) => {
    bridge.answer('doctors_status', {
      ok: { enabled: false, pageUrl: 'https://doctors.quillora.app', cloudReady: false, lastPublishedAt: null },
    });
    bridge.answer('escrow_overview', { error: { code: 'unavailable', message: 'database unavailable: x' } });
    renderScreen(settingsAt(search), {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession({ isOwner: true }),
    });
    const heading = await screen.findByRole('heading', { name: 'Security and recovery' });
    if (focused) await waitFor(() => expect(document.activeElement).toBe(heading));
    else expect(document.activeElement).not.toBe(heading);
  });

  it('shows the doctors on phone section and then the security card last, and only to an owner', async () => {
    bridge.answer('doctors_status', {
      ok: { enabled: false, pageUrl: 'https://doctors.quillora.app', cloudReady: false, lastPublishedAt: null },
    });
    bridge.answer('escrow_overview', { error: { code: 'unavailable', message: 'database unavailable: x' } });
    const owner = renderScreen(settingsAt(), {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession({ isOwner: true }),
    });
    const doctors = await screen.findByRole('region', { name: 'Doctors on phone' });
    const security = screen.getByRole('region', { name: 'Security and recovery' });
    const cards = Array.from(owner.container.querySelector('[data-screen="settings"]')!.children);
    expect(cards.slice(-2)).toEqual([doctors, security]);
    owner.unmount();
    show();
    await screen.findByText('Clinic settings');
    expect(screen.queryByRole('region', { name: 'Doctors on phone' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Security and recovery' })).toBeNull();
    expect(bridge.count('doctors_status')).toBe(1);
    expect(bridge.count('escrow_overview')).toBe(1);
  });

  it('reorders the closed days from the week start, keeps the ticks and refuses a seventh at once', async () => {
    show();
    await screen.findByText('Clinic settings');
    const days = () =>
      within(screen.getByRole('group', { name: 'Clinic closed on' })).getAllByRole('checkbox') as HTMLInputElement[];
    const names = () => days().map((box) => box.parentElement?.textContent);
    expect(names()[0]).toBe('Sat');
    await act(async () => fireEvent.change(screen.getByLabelText('Week starts on'), { target: { value: '7' } }));
    expect(names()[0]).toBe('Sun');
    expect(
      days()
        .filter((box) => box.checked)
        .map((box) => box.parentElement?.textContent),
    ).toEqual(['Fri']);
    for (const box of days().filter((box) => !box.checked)) await act(async () => fireEvent.click(box));
    await screen.findByText('Choose valid closed days.');
  });

  it('shows an empty auto-lock as its text and sends nothing', async () => {
    show();
    const clinic = await waitFor(() => card('Clinic settings'));
    fireEvent.change(within(clinic).getByLabelText('Auto-lock after (minutes)'), { target: { value: '' } });
    fireEvent.click(within(clinic).getByRole('button', { name: 'Save' }));
    await within(clinic).findByText(/Auto-lock must be between 1 and 240 minutes./);
    expect(saves('settings_save')).toEqual([]);
  });

  it('puts a stored zone outside the list first and saves it back unchanged', async () => {
    stored = { ...SETTINGS, timezone: 'Asia/Tokyo' };
    show();
    const clinic = await waitFor(() => card('Clinic settings'));
    const zone = within(clinic).getByLabelText('Time zone') as HTMLSelectElement;
    expect(zone.options[0].value).toBe('Asia/Tokyo');
    fireEvent.click(within(clinic).getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved');
    expect((saves('settings_save')[0] as OrgSettings).timezone).toBe('Asia/Tokyo');
  });

  it.each(['14,5', '14.555', '101'])('refuses the VAT rate %s and sends nothing', async (text) => {
    show();
    const billing = await waitFor(() => card('Billing'));
    fireEvent.click(within(billing).getByLabelText('Charge VAT on invoices'));
    fireEvent.change(within(billing).getByLabelText('VAT rate'), { target: { value: text } });
    fireEvent.click(within(billing).getByRole('button', { name: 'Save' }));
    await within(billing).findByText('Enter a VAT rate between 0 and 100% (above 0 when VAT is on).');
    expect(saves('settings_save')).toEqual([]);
  });

  it('stores an Arabic-Indic VAT rate and keeps it when the clinic card saves afterwards', async () => {
    show();
    const billing = await waitFor(() => card('Billing'));
    expect((within(billing).getByLabelText('VAT rate') as HTMLInputElement).value).toBe('14');
    fireEvent.click(within(billing).getByLabelText('Charge VAT on invoices'));
    fireEvent.change(within(billing).getByLabelText('VAT rate'), { target: { value: '0' } });
    fireEvent.click(within(billing).getByRole('button', { name: 'Save' }));
    await within(billing).findByText('Enter a VAT rate between 0 and 100% (above 0 when VAT is on).');
    fireEvent.change(within(billing).getByLabelText('VAT rate'), { target: { value: '١٤٫٥' } });
    fireEvent.click(within(billing).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves('settings_save')).toHaveLength(1));
    expect(saves('settings_save')[0]).toEqual({ ...SETTINGS, vatEnabled: true, vatRateBp: 1450 });
    fireEvent.click(within(card('Clinic settings')).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves('settings_save')).toHaveLength(2));
    expect(saves('settings_save')[1]).toMatchObject({ vatEnabled: true, vatRateBp: 1450 });
  });

  it('saves the profile with two phones and its counts, and asks for a name', async () => {
    show();
    const profile = await waitFor(() => card('Clinic profile'));
    fireEvent.change(within(profile).getByLabelText('Phone numbers'), {
      target: { value: '0223456789,، 01001234567،,' },
    });
    fireEvent.change(within(profile).getByLabelText('Name (Arabic)'), { target: { value: ' ' } });
    fireEvent.change(within(profile).getByLabelText('Name (English)'), { target: { value: '' } });
    fireEvent.click(within(profile).getByRole('button', { name: 'Save' }));
    await within(profile).findByText('Enter the clinic name in Arabic or English.');
    expect(saves('profile_save')).toEqual([]);
    fireEvent.change(within(profile).getByLabelText('Name (English)'), { target: { value: ' New Clinic ' } });
    fireEvent.click(within(profile).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves('profile_save')).toHaveLength(1));
    expect(saves('profile_save')[0]).toEqual({
      ...PROFILE,
      nameAr: null,
      nameEn: 'New Clinic',
      phones: ['0223456789', '01001234567'],
    });
    await screen.findByText('Saved');
    expect((within(profile).getByLabelText('Phone numbers') as HTMLInputElement).value).toBe('0223456789, 01001234567');
  });

  it('writes the auto-lock bounds in the clinic’s digits, Western in Arabic too', async () => {
    renderScreen(settingsAt(), {
      language: 'ar',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession({ isOwner: false }),
    });
    expect(await screen.findByText('من 1 إلى 240 دقيقة')).toBeTruthy();
  });

  it('stores the clinic’s phones and numbers in Western digits whatever script they were typed in', async () => {
    show();
    const profile = await waitFor(() => card('Clinic profile'));
    fireEvent.change(within(profile).getByLabelText('Phone numbers'), { target: { value: '٠٢٣٧٦٥٤٣٢١، ۰۱۰۰۱۲۳۴۵۶۷' } });
    fireEvent.change(within(profile).getByLabelText('Tax registration number'), { target: { value: ' ٣١٢-٤٥٦-٧٨٩ ' } });
    fireEvent.change(within(profile).getByLabelText('Commercial registration number'), { target: { value: '۴۵۶۷' } });
    fireEvent.click(within(profile).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves('profile_save')).toHaveLength(1));
    expect(saves('profile_save')[0]).toMatchObject({
      phones: ['0237654321', '01001234567'],
      taxRegistrationNo: '312-456-789',
      commercialRegNo: '4567',
    });
  });
});
