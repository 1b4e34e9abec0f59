import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { CategoriesScreen } from './CategoriesScreen';
import type { PatientCategory } from './queries';

describe('categories screen', () => {
  let bridge: FakeBridge;
  let stored: PatientCategory[];
  beforeEach(() => {
    bridge = installFakeBridge();
    stored = [];
    bridge.answer('categories_list', () => ({ ok: stored }));
    bridge.answer('categories_create', (args) => {
      const input = args.input as Omit<PatientCategory, 'id' | 'updatedAt'>;
      stored = [...stored, { id: `c${stored.length + 1}`, updatedAt: 1, ...input }];
      return { ok: stored.at(-1) };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = () =>
    renderScreen(<CategoriesScreen />, { language: 'en', bootstrap: testBootstrap({ digits: 'latn' }) });
  const created = () =>
    bridge.calls.filter((call) => call.command === 'categories_create').map((call) => call.args.input);
  const addForm = () => document.querySelector('form') as HTMLElement;
  const type = (label: string, value: string, within_: HTMLElement = addForm()) =>
    fireEvent.change(within(within_).getByLabelText(label), { target: { value } });
  const kind = (value: string) =>
    fireEvent.change(within(addForm()).getByRole('combobox', { name: 'Default discount' }), { target: { value } });
  const findRow = (id: string) =>
    waitFor(() => {
      const row = document.querySelector(`tr[data-row="${id}"]`);
      if (!row) throw new Error(`no row ${id}`);
      return row as HTMLElement;
    });
  const submit = () => fireEvent.click(screen.getByRole('button', { name: 'Add category' }));

  it('sends an Arabic-Indic percent as basis points, lists it rounded and opens it as typed', async () => {
    show();
    await screen.findByText('No categories yet.');
    type('Name (Arabic)', '  موظفون  ');
    kind('percent');
    type('Default discount - value', '١٢٫٥');
    submit();
    await waitFor(() =>
      expect(created()).toEqual([
        { nameAr: 'موظفون', nameEn: null, active: true, defaultDiscount: { kind: 'percent', value: 1250 } },
      ]),
    );
    const row = await findRow('c1');
    expect(within(row).getByText('13%')).toBeTruthy();
    // Ready for the next category: the focus is back on the first field.
    await waitFor(() => expect(document.activeElement).toBe(within(addForm()).getByLabelText('Name (Arabic)')));
    fireEvent.click(within(row).getByRole('button', { name: 'Edit — موظفون' }));
    const editing = document.querySelector('tr[data-editing]') as HTMLElement;
    expect((within(editing).getByLabelText('Default discount - value') as HTMLInputElement).value).toBe('12.5');
    expect((within(editing).getByRole('combobox') as HTMLSelectElement).value).toBe('percent');
  });

  it.each(['100.01', '12.345', '0', 'abc'])(
    'refuses the percent %s under the discount value, which it describes, and sends nothing',
    async (text) => {
      show();
      await screen.findByText('No categories yet.');
      type('Name (English)', 'Staff');
      kind('percent');
      type('Default discount - value', text);
      submit();
      await screen.findByText('Enter a discount between 0 and 100% or a fixed amount.');
      const value = within(addForm()).getByLabelText('Default discount - value');
      expect(value.getAttribute('aria-invalid')).toBe('true');
      expect(document.getElementById(value.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
        'Enter a discount between 0 and 100% or a fixed amount.',
      );
      expect(created()).toEqual([]);
    },
  );

  it('sends an amount as piastres and shows a refusal of the command in the error line', async () => {
    show();
    await screen.findByText('No categories yet.');
    type('Name (English)', 'Company');
    kind('amount');
    type('Default discount - value', '1,250.50');
    submit();
    await waitFor(() => expect(created()).toHaveLength(1));
    expect((created()[0] as PatientCategory).defaultDiscount).toEqual({ kind: 'amount', value: 125_050 });
    bridge.answer('categories_create', { error: { code: 'invalid_discount', message: 'too large' } });
    type('Name (English)', 'Big');
    kind('amount');
    type('Default discount - value', '100000000.01');
    submit();
    await screen.findByText('Enter a discount between 0 and 100% or a fixed amount.');
    expect((within(addForm()).getByLabelText('Name (English)') as HTMLInputElement).value).toBe('Big');
  });

  it('empties the value when no discount is chosen and keeps it between kinds', async () => {
    show();
    await screen.findByText('No categories yet.');
    kind('percent');
    type('Default discount - value', '15');
    kind('amount');
    expect((within(addForm()).getByLabelText('Default discount - value') as HTMLInputElement).value).toBe('15');
    kind('');
    kind('percent');
    expect((within(addForm()).getByLabelText('Default discount - value') as HTMLInputElement).value).toBe('');
  });

  it('asks for a name and sends nothing without one', async () => {
    show();
    await screen.findByText('No categories yet.');
    submit();
    await screen.findByText('Enter a name in Arabic or English.');
    type('Name (English)', 'X');
    await waitFor(() => expect(screen.queryByText('Enter a name in Arabic or English.')).toBeNull());
    expect(created()).toEqual([]);
  });

  it('moves a category to the trash after the confirmation', async () => {
    stored = [{ id: 'c9', nameAr: null, nameEn: 'Staff', active: true, defaultDiscount: null, updatedAt: 1 }];
    bridge.answer('categories_delete', () => {
      stored = [];
      return { ok: null };
    });
    show();
    const row = await findRow('c9');
    fireEvent.click(within(row).getByRole('button', { name: 'Delete — Staff' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Move “Staff” to the Trash?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await screen.findByText('Moved to Trash. You can restore it from the Trash screen.');
    expect(bridge.calls.find((call) => call.command === 'categories_delete')?.args).toEqual({ id: 'c9' });
    await screen.findByText('No categories yet.');
  });

  it('saves an edited row and refuses an unreadable discount there with a message', async () => {
    stored = [
      {
        id: 'c9',
        nameAr: 'أ',
        nameEn: 'Staff',
        active: true,
        defaultDiscount: { kind: 'amount', value: 1000 },
        updatedAt: 1,
      },
    ];
    bridge.answer('categories_update', () => ({ ok: null }));
    show();
    const row = await findRow('c9');
    fireEvent.click(within(row).getByRole('button', { name: 'Edit — Staff' }));
    const editing = document.querySelector('tr[data-editing]') as HTMLElement;
    type('Default discount - value', 'ten', editing);
    fireEvent.click(within(editing).getByRole('button', { name: 'Save' }));
    await screen.findByText('Enter a discount between 0 and 100% or a fixed amount.');
    expect(bridge.count('categories_update')).toBe(0);
    type('Default discount - value', '12', editing);
    fireEvent.click(within(editing).getByLabelText('Active'));
    fireEvent.click(within(editing).getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved');
    expect(bridge.calls.find((call) => call.command === 'categories_update')?.args).toEqual({
      id: 'c9',
      input: { nameAr: 'أ', nameEn: 'Staff', active: false, defaultDiscount: { kind: 'amount', value: 1200 } },
    });
  });
});
