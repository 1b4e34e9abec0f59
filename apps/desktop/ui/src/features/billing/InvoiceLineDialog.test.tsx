import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { InvoiceLineDialog } from './InvoiceLineDialog';

describe('the invoice line dialog', () => {
  let bridge: FakeBridge;
  const onClose = vi.fn();
  beforeEach(() => {
    onClose.mockReset();
    bridge = installFakeBridge();
    bridge.answer('invoice_add_line', { ok: null });
  });

  const open = () =>
    renderScreen(<InvoiceLineDialog invoiceId="inv1" line={null} onClose={onClose} />, { language: 'ar' });
  const fill = async (qty: string) => {
    fireEvent.change(await screen.findByLabelText('الاسم (عربي)'), { target: { value: 'تنظيف جير' } });
    fireEvent.change(screen.getByLabelText('الكمية'), { target: { value: qty } });
    fireEvent.change(screen.getByLabelText('سعر الوحدة'), { target: { value: '١٥٠' } });
    fireEvent.click(screen.getByRole('button', { name: 'حفظ' }));
  };
  const added = () => bridge.calls.filter((call) => call.command === 'invoice_add_line').map((call) => call.args.input);

  it.each(['٢', '۲', '2'])('adds the line with the quantity %s as 2', async (qty) => {
    open();
    await fill(qty);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(added()).toEqual([expect.objectContaining({ qty: 2, unitPricePt: 15_000 })]);
  });

  it('ties the quantity message to its field and sends nothing', async () => {
    open();
    await fill('٠');
    const qty = screen.getByLabelText('الكمية');
    await waitFor(() => expect(qty.getAttribute('aria-invalid')).toBe('true'));
    const note = document.getElementById(qty.getAttribute('aria-describedby') ?? '');
    expect(note?.textContent).toBe('أدخل كمية من 1 إلى 999.');
    expect(added()).toEqual([]);
  });
});
