import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import type { PaymentMethod, SeriesStatus } from './billing_settings_data';
import { NumberingSection } from './NumberingSection';
import { PaymentMethodsSection } from './PaymentMethodsSection';

const DEFAULTS: PaymentMethod[] = [
  { id: 'm0', code: 'cash', nameAr: 'نقدًا', nameEn: 'Cash', sort: 0, active: true },
  { id: 'm1', code: 'card', nameAr: 'بطاقة', nameEn: 'Card', sort: 1, active: true },
  { id: 'm2', code: 'cheque', nameAr: 'شيك', nameEn: 'Cheque', sort: 2, active: false },
];

describe('payment methods section', () => {
  let bridge: FakeBridge;
  let stored: PaymentMethod[];
  beforeEach(() => {
    bridge = installFakeBridge();
    stored = DEFAULTS.map((m) => ({ ...m }));
    bridge.answer('payment_methods_list', () => ({ ok: stored }));
    bridge.answer('payment_method_save', (args) => {
      const input = args.input as { nameAr: string | null; nameEn: string | null; active: boolean };
      if (!input.nameAr && !input.nameEn)
        return { error: { code: 'name_required', message: 'validation failed: name_required' } };
      if (args.id === null) {
        stored = [...stored, { id: `m${stored.length}`, code: null, sort: stored.length, ...input }];
        return { ok: stored.at(-1)?.id };
      }
      stored = stored.map((m) => (m.id === args.id ? { ...m, ...input } : m));
      return { ok: args.id };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (language: 'en' | 'ar' = 'en') =>
    renderScreen(<PaymentMethodsSection />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const rows = () => Array.from(document.querySelectorAll('li[data-row="method"]')).map((row) => row.textContent);
  const editor = () => document.querySelector('li[data-row="method-editor"]') as HTMLElement;
  const saves = () => bridge.calls.filter((call) => call.command === 'payment_method_save').map((call) => call.args);

  it('lists every method in order, names by language, inactive ones struck with a badge', async () => {
    show('ar');
    await waitFor(() => expect(rows()).toEqual(['نقدًا', 'بطاقة', 'شيكغير نشط']));
    expect(bridge.calls.find((call) => call.command === 'payment_methods_list')?.args).toEqual({
      includeInactive: true,
    });
    expect(screen.getByText('شيك').className).toContain('line-through');
  });

  it('edits a method in place and saves it trimmed, then reloads the list', async () => {
    show();
    await waitFor(() => expect(rows()).toHaveLength(3));
    fireEvent.click(
      within(document.querySelectorAll('li[data-row="method"]')[0] as HTMLElement).getByRole('button', {
        name: 'Edit — Cash',
      }),
    );
    expect((within(editor()).getByLabelText('Name (English)') as HTMLInputElement).value).toBe('Cash');
    expect(document.activeElement).toBe(within(editor()).getByLabelText('Name (Arabic)'));
    fireEvent.change(within(editor()).getByLabelText('Name (English)'), { target: { value: '  Cash box  ' } });
    fireEvent.click(within(editor()).getByLabelText('Active'));
    fireEvent.click(within(editor()).getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved');
    expect(saves()).toEqual([{ id: 'm0', input: { nameAr: 'نقدًا', nameEn: 'Cash box', active: false } }]);
    await waitFor(() => expect(rows()[0]).toBe('Cash boxInactive'));
    expect(editor()).toBeNull();
  });

  it('sends two empty names, shows the refusal and keeps the editor open with what was typed', async () => {
    show();
    await waitFor(() => expect(rows()).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Add method' }));
    fireEvent.change(within(editor()).getByLabelText('Name (Arabic)'), { target: { value: '   ' } });
    fireEvent.click(within(editor()).getByRole('button', { name: 'Save' }));
    await screen.findByText('Enter a name in Arabic or English.');
    expect(saves()).toEqual([{ id: null, input: { nameAr: null, nameEn: null, active: true } }]);
    expect((within(editor()).getByLabelText('Name (Arabic)') as HTMLInputElement).value).toBe('   ');
    fireEvent.change(within(editor()).getByLabelText('Name (English)'), { target: { value: 'InstaPay' } });
    fireEvent.click(within(editor()).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(rows()).toEqual(['Cash', 'Card', 'ChequeInactive', 'InstaPay']));
  });

  it('keeps one editor open at a time and cancels without a command', async () => {
    show();
    await waitFor(() => expect(rows()).toHaveLength(3));
    fireEvent.click(
      within(document.querySelectorAll('li[data-row="method"]')[1] as HTMLElement).getByRole('button', {
        name: 'Edit — Card',
      }),
    );
    expect(rows()).toEqual(['Cash', 'ChequeInactive']);
    fireEvent.click(screen.getByRole('button', { name: 'Add method' }));
    expect(rows()).toEqual(['Cash', 'Card', 'ChequeInactive']);
    expect(document.querySelectorAll('li[data-row="method-editor"]')).toHaveLength(1);
    expect((within(editor()).getByLabelText('Active') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(editor()).getByRole('button', { name: 'Cancel' }));
    expect(editor()).toBeNull();
    expect(saves()).toEqual([]);
  });
});

describe('numbering section', () => {
  let bridge: FakeBridge;
  let status: SeriesStatus[];
  beforeEach(() => {
    bridge = installFakeBridge();
    status = [
      { series: 'invoice', prefix: 'R', lastIssued: 1, nextNumber: 'R-0002', canChangePrefix: false },
      { series: 'receipt', prefix: 'R', lastIssued: 0, nextNumber: 'R-0001', canChangePrefix: true },
    ];
    bridge.answer('numbering_status', () => ({ ok: status }));
    bridge.answer('numbering_set_prefix', (args) => {
      const prefix = String(args.prefix).trim().toUpperCase();
      if (prefix === 'D') return { error: { code: 'prefix_in_use', message: 'validation failed: prefix_in_use' } };
      status = status.map((s) => (s.series === args.series ? { ...s, prefix, nextNumber: `${prefix}-0001` } : s));
      return { ok: null };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = () =>
    renderScreen(<NumberingSection />, { language: 'en', bootstrap: testBootstrap({ digits: 'latn' }) });
  const card = (series: string) => document.querySelector(`[data-series="${series}"]`) as HTMLElement;
  const field = (series: string) => within(card(series)).getByLabelText('Prefix') as HTMLInputElement;

  it('locks a series that gave numbers and saves a typed prefix as sent', async () => {
    show();
    await waitFor(() => expect(card('receipt')).not.toBeNull());
    expect(field('invoice').disabled).toBe(true);
    expect(card('invoice').textContent).toContain('Next number: R-0002 · numbers already issued');
    expect(field('receipt').value).toBe('R');
    expect(within(card('receipt')).queryByRole('button', { name: 'Save' })).toBeNull();
    fireEvent.change(field('receipt'), { target: { value: 'r ' } });
    expect(within(card('receipt')).queryByRole('button', { name: 'Save' })).toBeNull();
    fireEvent.change(field('receipt'), { target: { value: 'd2' } });
    fireEvent.click(within(card('receipt')).getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved');
    expect(bridge.calls.filter((c) => c.command === 'numbering_set_prefix').map((c) => c.args)).toEqual([
      { series: 'receipt', prefix: 'd2' },
    ]);
    await waitFor(() => expect(card('receipt').textContent).toContain('Next number: D2-0001'));
    expect(field('receipt').value).toBe('d2');
    expect(within(card('receipt')).queryByRole('button', { name: 'Save' })).toBeNull();
  });

  it('shows a refusal and keeps the typed prefix', async () => {
    show();
    await waitFor(() => expect(card('receipt')).not.toBeNull());
    fireEvent.change(field('receipt'), { target: { value: 'D' } });
    fireEvent.click(within(card('receipt')).getByRole('button', { name: 'Save' }));
    await screen.findByText('Another device already uses that prefix.');
    expect(field('receipt').value).toBe('D');
  });
});
