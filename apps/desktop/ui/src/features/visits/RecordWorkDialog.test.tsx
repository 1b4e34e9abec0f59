import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { Procedure, ProcedureCategory } from '../../shared/staff/types';
import { groupProcedures } from '../staff/procedure_groups';
import { RecordWorkDialog } from './RecordWorkDialog';

function procedure(id: string, change: Partial<Procedure> = {}): Procedure {
  return {
    id,
    nameAr: null,
    nameEn: id,
    code: null,
    defaultDurationMin: 30,
    defaultPricePt: 10_000,
    categoryId: null,
    scope: 'mouth',
    chartEffect: null,
    active: true,
    vatExempt: false,
    ...change,
  };
}

const categories: ProcedureCategory[] = [
  { id: 'c-resto', nameAr: 'ترميم', nameEn: 'Restorative', active: true },
  { id: 'c-surgery', nameAr: 'جراحة', nameEn: 'Surgery', active: true },
];
const procedures = [
  procedure('Composite filling', {
    scope: 'surface',
    categoryId: 'c-resto',
    defaultPricePt: 85_000,
    chartEffect: 'filling',
  }),
  procedure('Cleaning'),
  procedure('Consultation', { defaultPricePt: 0 }),
  procedure('Extraction', { scope: 'tooth', categoryId: 'c-surgery', defaultPricePt: 40_000 }),
];

describe('procedure groups', () => {
  it('follows the categories’ order and puts the rest last', () => {
    const groups = groupProcedures(procedures, categories);
    expect(groups.map((g) => [g.category?.id ?? '—', g.items.map((p) => p.id)])).toEqual([
      ['c-resto', ['Composite filling']],
      ['c-surgery', ['Extraction']],
      ['—', ['Cleaning', 'Consultation']],
    ]);
    expect(groupProcedures([procedure('Orphan', { categoryId: 'gone' })], categories).map((g) => g.category)).toEqual([
      null,
    ]);
  });
});

describe('record work dialog', () => {
  let bridge: FakeBridge;
  const onClose = vi.fn();
  beforeEach(() => {
    bridge = installFakeBridge();
    onClose.mockClear();
    bridge.answer('procedures_list', { ok: procedures });
    bridge.answer('procedure_categories_list', { ok: categories });
    bridge.answer('chart_meta', {
      ok: {
        numbering: 'fdi',
        teeth: [
          { fdi: 16, label: '16', primary: false },
          { fdi: 11, label: '11', primary: false },
          { fdi: 55, label: '55', primary: true },
        ],
      },
    });
    bridge.answer('performed_record', { ok: 'w-1' });
  });
  const show = (doctorId: string | null = 'd-1', language: 'ar' | 'en' = 'en') =>
    renderScreen(<RecordWorkDialog visitId="v-1" doctorId={doctorId} onClose={onClose} />, { language });
  const procedureList = () => screen.getByRole('combobox', { name: 'Procedure' });

  it('offers each procedure with its price, one without a price by its name alone', async () => {
    show();
    await screen.findByRole('option', { name: /Composite filling/ });
    expect(screen.getByRole('option', { name: 'Composite filling — 850.00' })).toBeTruthy();
    expect(screen.getByRole('option', { name: 'Consultation' })).toBeTruthy();
  });

  it('records a filling with its surfaces and the price in piastres', async () => {
    show();
    await screen.findByRole('option', { name: /Composite filling/ });
    fireEvent.change(procedureList(), { target: { value: 'Composite filling' } });
    const price = screen.getByRole('textbox', { name: 'Unit price (EGP)' }) as HTMLInputElement;
    expect(price.value).toBe('850');
    const tooth = screen.getByRole('combobox', { name: 'Tooth' });
    expect(within(tooth).getByRole('option', { name: '55 (Primary tooth)' })).toBeTruthy();
    fireEvent.change(tooth, { target: { value: '16' } });
    // A surface procedure needs a surface: the picker does not offer the whole tooth.
    const picker = screen.getByRole('group', { name: 'Surfaces' });
    const hint = document.getElementById(picker.getAttribute('aria-describedby') ?? '')?.textContent;
    expect(hint).toMatch(/^Choose at least one surface\. M mesial/);
    expect(picker.textContent).not.toContain('Leave empty');
    fireEvent.click(screen.getByRole('button', { name: 'M' }));
    fireEvent.click(screen.getByRole('button', { name: 'O' }));
    fireEvent.change(price, { target: { value: '850.50' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'performed_record')?.args).toEqual({
      visitId: 'v-1',
      input: {
        procedureId: 'Composite filling',
        tooth: 16,
        surfaces: 'MO',
        arch: null,
        qty: 1,
        unitPricePt: 85_050,
        doctorId: 'd-1',
        notes: null,
      },
    });
    expect(await screen.findByText('Procedure recorded.')).toBeTruthy();
  });

  it('shows a front tooth’s surfaces as I and F, and resets the price on a new procedure', async () => {
    show();
    await screen.findByRole('option', { name: /Composite filling/ });
    fireEvent.change(procedureList(), { target: { value: 'Composite filling' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Tooth' }), { target: { value: '11' } });
    expect(screen.getByRole('button', { name: 'I' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'F' })).toBeTruthy();
    fireEvent.change(procedureList(), { target: { value: 'Extraction' } });
    expect((screen.getByRole('textbox', { name: 'Unit price (EGP)' }) as HTMLInputElement).value).toBe('400');
    expect((screen.getByRole('combobox', { name: 'Tooth' }) as HTMLSelectElement).value).toBe('');
  });

  it('starts on the tooth chosen on the chart, for the first procedure and for another', async () => {
    renderScreen(<RecordWorkDialog visitId="v-1" doctorId="d-1" tooth={16} onClose={onClose} />, { language: 'en' });
    await screen.findByRole('option', { name: /Extraction/ });
    fireEvent.change(procedureList(), { target: { value: 'Extraction' } });
    const tooth = () => (screen.getByRole('combobox', { name: 'Tooth' }) as HTMLSelectElement).value;
    expect(tooth()).toBe('16');
    fireEvent.change(screen.getByRole('combobox', { name: 'Tooth' }), { target: { value: '11' } });
    fireEvent.change(procedureList(), { target: { value: 'Composite filling' } });
    expect(tooth()).toBe('16');
    fireEvent.click(screen.getByRole('button', { name: 'O' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'performed_record')?.args).toMatchObject({
      input: { tooth: 16, surfaces: 'O' },
    });
  });

  it('refuses a missing tooth before sending and shows the no-doctor warning and refusal', async () => {
    bridge.answer('performed_record', { error: { code: 'doctor_required', message: 'doctor_required' } });
    show(null);
    expect(await screen.findByText('This visit has no doctor. Choose one in the visit details first.')).toBeTruthy();
    await screen.findByRole('option', { name: /Extraction/ });
    fireEvent.change(procedureList(), { target: { value: 'Extraction' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('That is not a valid tooth number.')).toBeTruthy();
    expect(bridge.count('performed_record')).toBe(0);
    fireEvent.change(procedureList(), { target: { value: 'Cleaning' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(bridge.count('performed_record')).toBe(1));
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});
