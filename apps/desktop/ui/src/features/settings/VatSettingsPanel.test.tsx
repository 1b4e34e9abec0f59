import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { testOrgSettings } from '../../test/fixtures';
import { renderScreen } from '../../test/render_screen';
import { VatSettingsPanel } from './VatSettingsPanel';

describe('the VAT panel', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('settings_save', (args) => ({ ok: args.settings }));
  });

  const show = () =>
    renderScreen(<VatSettingsPanel settings={{ ...testOrgSettings, vatEnabled: true, vatRateBp: 1_400 }} />, {
      language: 'ar',
    });
  const rate = () => screen.getByLabelText('نسبة الضريبة') as HTMLInputElement;
  const saved = () => bridge.calls.filter((call) => call.command === 'settings_save').map((call) => call.args.settings);
  const save = () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'حفظ' })));

  it.each([
    ['١٢٫٥', 1_250],
    ['۱۲.۵', 1_250],
  ])('saves the rate %s, typed on an Arabic or Persian layout, as %i basis points', async (typed, basisPoints) => {
    show();
    fireEvent.change(rate(), { target: { value: typed } });
    await save();
    expect(saved()).toEqual([expect.objectContaining({ vatEnabled: true, vatRateBp: basisPoints })]);
  });

  it('says a rate that does not read under its field, marked invalid, and sends nothing', async () => {
    show();
    fireEvent.change(rate(), { target: { value: '١٤٪' } });
    await save();
    expect(rate().getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(rate().getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      'أدخل نسبة ضريبة بين 0 و100٪ (أكبر من 0 عند تفعيل الضريبة).',
    );
    expect(saved()).toEqual([]);
    fireEvent.change(rate(), { target: { value: '١٤' } });
    expect(rate().getAttribute('aria-invalid')).toBeNull();
  });
});
