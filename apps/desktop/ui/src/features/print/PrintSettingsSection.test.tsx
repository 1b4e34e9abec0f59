import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { DEFAULT_PRINT_SETTINGS } from './letterhead';
import { readAdjustEntry } from './PrinterAdjustPanel';
import { PrintSettingsSection } from './PrintSettingsSection';
import { closePrintDialog, currentPrintRequest } from './request_slot';
import { printWorld, type PrintWorld } from './test_environment';
import { LOGO } from './test_models';

describe('printing section', () => {
  let bridge: FakeBridge;
  let world: PrintWorld;
  beforeEach(() => {
    bridge = installFakeBridge();
    world = printWorld(bridge);
    bridge.answer('print_settings_save', (args) => {
      world.printSettings = args.settings as PrintWorld['printSettings'];
      return { ok: null };
    });
  });
  afterEach(() => {
    closePrintDialog();
    vi.unstubAllGlobals();
  });

  const show = async () => {
    renderScreen(<PrintSettingsSection />, { language: 'en' });
    await screen.findByText('Show on prints');
  };
  const box = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
  const preview = () =>
    new DOMParser().parseFromString(screen.getByTitle('Live preview').getAttribute('srcdoc') ?? '', 'text/html');
  const saveButton = () => screen.getAllByRole('button', { name: 'Save' })[0] as HTMLButtonElement;

  it('opens a fresh clinic with five ticks, empty footers and Save disabled', async () => {
    await show();
    const ticks = [
      'Logo',
      'Clinic name',
      'Address',
      'Phone numbers',
      'Tax registration number',
      'Footer text',
      'Logo on 80 mm receipts too',
    ].map((name) => box(name).checked);
    expect(ticks).toEqual([true, true, true, true, false, true, false]);
    expect((screen.getByLabelText('Footer (Arabic prints)') as HTMLTextAreaElement).value).toBe('');
    expect((screen.getByLabelText('Footer (Arabic prints)') as HTMLTextAreaElement).maxLength).toBe(500);
    expect(saveButton().disabled).toBe(true);
    expect(screen.getByText('No logo')).toBeTruthy();
    const sample = preview();
    expect(sample.querySelector('.status')?.textContent).toBe('Remaining: EGP 700.00');
    expect(sample.querySelector('main')?.getAttribute('data-paper')).toBe('a5');
    expect(sample.head.textContent).toContain('background: #e9edf0');
  });

  it('greys the roll-logo box without clearing it and drops the logo from the preview before any save', async () => {
    world.logo = LOGO;
    world.printSettings = { ...DEFAULT_PRINT_SETTINGS, thermalLogo: true };
    await show();
    await waitFor(() => expect(preview().querySelector('header.lh img')).not.toBeNull());
    fireEvent.click(box('Logo'));
    expect(box('Logo on 80 mm receipts too').disabled).toBe(true);
    expect(box('Logo on 80 mm receipts too').checked).toBe(true);
    expect(preview().querySelector('header.lh img')).toBeNull();
    expect(saveButton().disabled).toBe(false);
    expect(bridge.count('print_settings_save')).toBe(0);
  });

  it('shows the logo on the roll only with the roll-logo box ticked', async () => {
    world.logo = LOGO;
    await show();
    fireEvent.change(screen.getByLabelText('Paper'), { target: { value: 'thermal80' } });
    await waitFor(() => expect(preview().querySelector('main')?.getAttribute('data-paper')).toBe('thermal80'));
    expect(preview().querySelector('header.lh img')).toBeNull();
    fireEvent.click(box('Logo on 80 mm receipts too'));
    expect(preview().querySelector('header.lh img')).not.toBeNull();
  });

  it('leaves the record unchanged after typing and deleting a footer, and prints the Arabic footer in English', async () => {
    await show();
    const arabic = screen.getByLabelText('Footer (Arabic prints)');
    fireEvent.change(arabic, { target: { value: 'x' } });
    expect(saveButton().disabled).toBe(false);
    fireEvent.change(arabic, { target: { value: '' } });
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(arabic, { target: { value: 'شكرًا لزيارتكم\nنتمنى لكم الصحة' } });
    fireEvent.change(screen.getByLabelText('Language'), { target: { value: 'en' } });
    const sample = preview();
    expect(sample.documentElement.lang).toBe('en');
    expect(sample.querySelector('footer')?.innerHTML).toBe('شكرًا لزيارتكم<br>نتمنى لكم الصحة');
  });

  it('saves the edited record and shows a refusal in the alert', async () => {
    await show();
    fireEvent.click(box('Tax registration number'));
    fireEvent.change(screen.getByLabelText('Footer (English prints)'), { target: { value: 'Thank you' } });
    fireEvent.click(saveButton());
    await screen.findByText('Saved');
    expect(bridge.calls.find((call) => call.command === 'print_settings_save')?.args).toEqual({
      settings: { ...DEFAULT_PRINT_SETTINGS, showTaxNumber: true, footerEn: 'Thank you' },
    });
    await waitFor(() => expect(saveButton().disabled).toBe(true));
    bridge.answer('print_settings_save', {
      error: { code: 'text_too_long', message: 'validation failed: text_too_long', limit: 500 },
    });
    fireEvent.click(box('Address'));
    fireEvent.click(saveButton());
    expect((await screen.findByRole('alert')).textContent).toBe('That text is too long: at most 500 characters.');
  });

  it('picks a logo into the box and the preview, keeps it on a cancelled pick and removes it', async () => {
    let answer: string | null = LOGO;
    bridge.answer('print_logo_pick', () => ({ ok: answer }));
    bridge.answer('print_logo_clear', { ok: null });
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Add logo…' }));
    await screen.findByRole('button', { name: 'Change logo…' });
    expect(bridge.calls.find((call) => call.command === 'print_logo_pick')?.args).toEqual({
      title: 'Choose the clinic logo',
    });
    expect(document.querySelector('[data-logo-box] img')?.getAttribute('src')).toBe(LOGO);
    expect(preview().querySelector('header.lh img')?.getAttribute('src')).toBe(LOGO);
    answer = null;
    fireEvent.click(screen.getByRole('button', { name: 'Change logo…' }));
    await waitFor(() => expect(bridge.count('print_logo_pick')).toBe(2));
    expect(document.querySelector('[data-logo-box] img')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove logo' }));
    await screen.findByText('No logo');
    expect(preview().querySelector('header.lh img')).toBeNull();
  });
});

describe('printer adjustment panel', () => {
  it.each([
    ['offsetTopMm', '2,5', 2.5],
    ['offsetTopMm', '25', 20],
    ['offsetSideMm', '-30', -20],
    ['offsetSideMm', 'abc', 0],
    ['scalePct', '', 50],
    ['scalePct', '99.6', 100],
    ['scalePct', '200', 150],
  ] as const)('reads %s typed as %j as %d', (field, text, value) => {
    expect(readAdjustEntry(field, text)).toBe(value);
  });

  let bridge: FakeBridge;
  let world: PrintWorld;
  beforeEach(() => {
    bridge = installFakeBridge();
    world = printWorld(bridge, {
      printers: [
        { name: 'Laser', isDefault: false },
        { name: 'Front desk', isDefault: true },
      ],
    });
    bridge.answer('print_printer_adjust_set', (args) => {
      const printers = { ...world.prefs.printers };
      const adjust = args.adjust as PrintWorld['prefs']['printers'][string];
      if (adjust.offsetTopMm === 0 && adjust.offsetSideMm === 0 && adjust.scalePct === 100)
        delete printers[args.printer as string];
      else printers[args.printer as string] = adjust;
      world.prefs = { ...world.prefs, printers };
      return { ok: null };
    });
  });
  afterEach(() => {
    closePrintDialog();
    vi.unstubAllGlobals();
  });

  const panel = async () => {
    renderScreen(<PrintSettingsSection />, { language: 'en' });
    const found = await waitFor(() => {
      const element = document.querySelector('[data-printers-panel]') as HTMLElement;
      within(element).getByLabelText('Printer');
      return element;
    });
    return within(found);
  };
  const sets = () =>
    bridge.calls.filter((call) => call.command === 'print_printer_adjust_set').map((call) => call.args);

  it('saves a pending adjustment of the default printer, then resets it away', async () => {
    const view = await panel();
    expect((view.getByLabelText('Printer') as HTMLSelectElement).value).toBe('Front desk');
    const reset = view.getByRole('button', { name: 'Reset' }) as HTMLButtonElement;
    const save = view.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect([save.disabled, reset.disabled]).toEqual([true, true]);
    const down = view.getByLabelText('Move down (mm)') as HTMLInputElement;
    fireEvent.change(down, { target: { value: '2,' } });
    expect(down.value).toBe('2,');
    fireEvent.change(down, { target: { value: '2,5' } });
    fireEvent.change(view.getByLabelText('Scale (%)'), { target: { value: '' } });
    fireEvent.click(save);
    await screen.findByText('Saved');
    expect(sets()).toEqual([{ printer: 'Front desk', adjust: { offsetTopMm: 2.5, offsetSideMm: 0, scalePct: 50 } }]);
    await waitFor(() => expect(reset.disabled).toBe(false));
    fireEvent.blur(down);
    expect(down.value).toBe('2.5');
    fireEvent.click(reset);
    await waitFor(() => expect(sets()).toHaveLength(2));
    expect(sets()[1]).toEqual({ printer: 'Front desk', adjust: { offsetTopMm: 0, offsetSideMm: 0, scalePct: 100 } });
    await waitFor(() => expect(world.prefs.printers).toEqual({}));
    await waitFor(() => expect(reset.disabled).toBe(true));
  });

  it('drops a pending adjustment for another printer and test-prints the shown one', async () => {
    world.prefs = { last: {}, printers: { Laser: { offsetTopMm: 5, offsetSideMm: 0, scalePct: 100 } } };
    const view = await panel();
    fireEvent.change(view.getByLabelText('Move from the start side (mm)'), { target: { value: '3' } });
    fireEvent.change(view.getByLabelText('Printer'), { target: { value: 'Laser' } });
    expect((view.getByLabelText('Move down (mm)') as HTMLInputElement).value).toBe('5');
    expect((view.getByLabelText('Move from the start side (mm)') as HTMLInputElement).value).toBe('0');
    expect((view.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => fireEvent.click(view.getByRole('button', { name: 'Test print' })));
    expect(currentPrintRequest()).toMatchObject({ kind: 'test', docId: null, fileName: 'printer-test' });
    expect(await currentPrintRequest()?.load('en', 'latn')).toMatchObject({ kind: 'test', printer: 'Laser' });
  });

  it('warns when no printer is installed and still offers the test page, without a printer name', async () => {
    world.printers = [];
    renderScreen(<PrintSettingsSection />, { language: 'en' });
    await screen.findByText('No printers installed — Save as PDF only');
    expect(screen.queryByRole('button', { name: 'Reset' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Test print' }));
    expect(await currentPrintRequest()?.load('en', 'latn')).toMatchObject({ kind: 'test', printer: null });
  });
});
