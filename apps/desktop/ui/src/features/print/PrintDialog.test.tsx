import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { held, installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { PrintModel } from './models';
import { PrintDialogHost } from './PrintDialogHost';
import { closePrintDialog, currentPrintRequest, openPrintDialog, type PrintRequest } from './request_slot';
import { printerTestPrintRequest } from './requests';
import { printWorld, type PrintWorld } from './test_environment';
import { receiptModel } from './test_models';

// The reader's stand-in draws at once.
vi.mock('./PdfPreview', async () => {
  const { useEffect } = await import('react');
  return {
    PdfPreview: ({ pdf, onDrawn }: { pdf: string; onDrawn?: () => void }) => {
      useEffect(() => onDrawn?.(), [pdf, onDrawn]);
      return <div data-testid="pdf">{pdf}</div>;
    },
  };
});

function receiptRequest(load: PrintRequest['load'] = async () => receiptModel()): PrintRequest {
  return {
    kind: 'receipt',
    docId: 'pay-1',
    docNumber: 'P-0007',
    patientId: 'p-1',
    details: null,
    fileName: 'receipt-P-0007',
    papers: [],
    load,
  };
}

describe('print dialog', () => {
  let bridge: FakeBridge;
  let world: PrintWorld;
  // The host fetches the dialog's script when it mounts; fetched here first,
  // the waits below time the dialog rather than the loading of its code.
  beforeAll(async () => {
    await import('./PrintDialog');
  });
  beforeEach(() => {
    bridge = installFakeBridge();
    world = printWorld(bridge);
  });
  afterEach(() => {
    act(() => closePrintDialog());
    vi.unstubAllGlobals();
  });

  const runs = () =>
    bridge.calls.filter((call) => call.command === 'print_run').map((call) => call.args as Record<string, any>);
  const previews = () => runs().filter((args) => args.action.kind === 'preview');

  async function open(request: PrintRequest, language: 'English' | 'العربية' = 'English') {
    const view = renderScreen(<PrintDialogHost />, { language: 'en' });
    act(() => openPrintDialog(request));
    fireEvent.click(await screen.findByRole('button', { name: new RegExp(language) }));
    await screen.findByTestId('pdf');
    return view;
  }

  it('asks the language first with the clinic default focused, then previews once', async () => {
    world.defaultLanguage = 'en';
    renderScreen(<PrintDialogHost />, { language: 'ar' });
    act(() => openPrintDialog(receiptRequest()));
    const english = await screen.findByRole('button', { name: /English/ });
    expect(document.activeElement).toBe(english);
    expect(english.textContent).toContain('لغة العيادة الافتراضية');
    expect(screen.getByRole('dialog', { name: 'طباعة الإيصال' })).toBeTruthy();
    fireEvent.click(english);
    expect((await screen.findByTestId('pdf')).textContent).toBe('JVBERi0=');
    expect(previews()).toHaveLength(1);
    const [preview] = previews();
    expect(preview.doc).toEqual({
      docKind: 'receipt',
      docId: 'pay-1',
      docNumber: 'P-0007',
      patientId: 'p-1',
      language: 'en',
      paper: 'a5',
      isCopy: false,
      details: null,
    });
    expect(preview.page).toEqual({
      widthMm: 148,
      heightMm: 210,
      marginTopMm: 9,
      marginRightMm: 9,
      marginBottomMm: 11,
      marginLeftMm: 9,
    });
    expect(preview.html).toContain('<html lang="en" dir="ltr">');
  });

  it.each([
    ['a last printer no longer installed', { printer: 'Gone', paper: 'a4' }, 'a4', 'Front desk'],
    ['a last paper not offered', { printer: 'Back office', paper: 'a6' }, 'a5', 'Back office'],
  ])('with %s opens on %s and %s', async (_, last, paper, printer) => {
    world.prefs = { last: { receipt: last }, printers: {} };
    world.printers = [
      { name: 'Back office', isDefault: false },
      { name: 'Front desk', isDefault: true },
    ];
    await open(receiptRequest());
    expect((screen.getByLabelText('Paper') as HTMLSelectElement).value).toBe(paper);
    expect((screen.getByLabelText('Printer') as HTMLSelectElement).value).toBe(printer);
    expect(screen.getByRole('option', { name: 'Front desk (default)' })).toBeTruthy();
    expect(previews()[0].doc.paper).toBe(paper);
  });

  it('keeps the integer part of the copies without a new preview and prints them', async () => {
    await open(receiptRequest());
    const field = screen.getByLabelText('Copies') as HTMLInputElement;
    for (const [typed, kept] of [
      ['0', '1'],
      ['-5', '1'],
      ['150', '99'],
      ['', '1'],
      ['2.7', '2'],
    ]) {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.blur(field);
      expect(field.value).toBe(kept);
    }
    expect(previews()).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await screen.findByText('Sent to Front desk');
    expect(runs().at(-1)?.action).toEqual({ kind: 'print', printer: 'Front desk', copies: 2 });
    expect(currentPrintRequest()).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('without printers offers Save as PDF only, and a cancelled save stays open silently', async () => {
    world.printers = [];
    world.outcome = (action) => ({
      ok: { pdfBase64: action.kind === 'preview' ? 'JVBERi0=' : null, done: action.kind !== 'savePdf', heightMm: 210 },
    });
    await open(receiptRequest());
    expect(screen.getByRole('option', { name: 'No printers installed — Save as PDF only' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Print' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF' }));
    await waitFor(() =>
      expect(runs().at(-1)?.action).toEqual({
        kind: 'savePdf',
        name: 'receipt-P-0007',
        title: 'Save the receipt as PDF',
      }),
    );
    await waitFor(() =>
      expect((screen.getByRole('button', { name: 'Save as PDF' }) as HTMLButtonElement).disabled).toBe(false),
    );
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.queryByText('PDF saved')).toBeNull();
  });

  it('marks a document printed before as a copy', async () => {
    world.times = 2;
    await open(receiptRequest());
    expect(screen.getByText('This document was printed before, so it is marked “Copy”.')).toBeTruthy();
    expect(previews()).toHaveLength(1);
    expect(previews()[0].doc.isCopy).toBe(true);
    expect(previews()[0].html).toContain('<span class="copy">COPY</span>');
  });

  it("applies a printer's adjustment, previews again for it and not between two printers without one", async () => {
    world.printers = [
      { name: 'Front desk', isDefault: true },
      { name: 'Laser', isDefault: false },
      { name: 'Other', isDefault: false },
    ];
    world.prefs = { last: {}, printers: { Laser: { offsetTopMm: 5, offsetSideMm: 2, scalePct: 100 } } };
    await open(receiptRequest(), 'العربية');
    const printer = screen.getByLabelText('Printer');
    fireEvent.change(printer, { target: { value: 'Other' } });
    expect(previews()).toHaveLength(1);
    fireEvent.change(printer, { target: { value: 'Laser' } });
    await waitFor(() => expect(previews()).toHaveLength(2));
    expect(screen.getByText(/margin\/scale correction is applied/)).toBeTruthy();
    expect(previews()[1].page).toMatchObject({ marginTopMm: 14, marginRightMm: 11, marginLeftMm: 9 });
  });

  it('shows a failed print count and previews without the copy mark', async () => {
    bridge.answer('print_times', { error: { code: 'unavailable', message: 'closed' } });
    await open(receiptRequest());
    expect(screen.getByText('The database could not be opened.')).toBeTruthy();
    expect(previews()[0].doc.isCopy).toBe(false);
  });

  it('keeps a failed load failed: the preview shows it and printing reports it', async () => {
    const load = vi.fn(async (): Promise<PrintModel> => {
      throw { code: 'not_found', message: 'not found' };
    });
    renderScreen(<PrintDialogHost />, { language: 'en' });
    act(() => openPrintDialog(receiptRequest(load)));
    fireEvent.click(await screen.findByRole('button', { name: /English/ }));
    const preview = await screen.findByRole('region', { name: 'Print preview' });
    await within(preview).findByText('This item no longer exists (it may have been deleted).');
    fireEvent.click(screen.getByRole('button', { name: 'Save as PDF' }));
    await waitFor(() =>
      expect(screen.getAllByText('This item no longer exists (it may have been deleted).')).toHaveLength(2),
    );
    expect(load).toHaveBeenCalledTimes(1);
    expect(runs()).toEqual([]);
  });

  it('drops a failed preview as soon as the next one starts, and shows the good one alone', async () => {
    const next = held();
    let run = 0;
    world.outcome = () => ({ error: { code: 'internal', message: 'AA347D' } });
    bridge.answer('print_run', () => (++run === 1 ? world.outcome({}) : next.answer()));
    renderScreen(<PrintDialogHost />, { language: 'en' });
    act(() => openPrintDialog(receiptRequest()));
    fireEvent.click(await screen.findByRole('button', { name: /English/ }));
    const preview = await screen.findByRole('region', { name: 'Print preview' });
    await within(preview).findByText(/AA347D/);
    fireEvent.change(screen.getByLabelText('Paper'), { target: { value: 'a4' } });
    await waitFor(() => expect(preview.getAttribute('data-preview-busy')).toBe('true'));
    expect(within(preview).queryByText(/AA347D/)).toBeNull();
    // Said in words while it is made, not by a turning circle alone.
    expect(preview.getAttribute('aria-busy')).toBe('true');
    expect(within(preview).getByRole('status').textContent).toBe('Preparing the preview…');
    next.release({ ok: { pdfBase64: 'JVBERi0=', done: true, heightMm: 297 } });
    expect((await within(preview).findByTestId('pdf')).textContent).toBe('JVBERi0=');
    expect(within(preview).queryByText(/AA347D/)).toBeNull();
    await waitFor(() => expect(preview.hasAttribute('aria-busy')).toBe(false));
    expect(within(preview).queryByText('Preparing the preview…')).toBeNull();
  });

  it('keeps Save as PDF busy and the dialog open until the file is written', async () => {
    const saving = held();
    bridge.answer('print_run', (args) =>
      (args.action as { kind: string }).kind === 'savePdf'
        ? saving.answer()
        : world.outcome(args.action as Record<string, unknown>),
    );
    await open(receiptRequest());
    const save = screen.getByRole('button', { name: 'Save as PDF' });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute('aria-busy')).toBe('true'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    saving.release({ ok: { pdfBase64: null, done: true, heightMm: 210 } });
    await screen.findByText('PDF saved');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows a printing failure as a notice and stays open', async () => {
    world.outcome = (action) =>
      action.kind === 'print'
        ? { error: { code: 'printer_unavailable', message: 'x' } }
        : { ok: { pdfBase64: 'JVBERi0=', done: true, heightMm: 1 } };
    await open(receiptRequest());
    fireEvent.click(screen.getByRole('button', { name: 'Print' }));
    await screen.findByText(
      'The printer is not available. Check that it is on and connected, or choose another printer.',
    );
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('previews a test page at once, never as a copy and without a print count', async () => {
    world.times = 5;
    await open(printerTestPrintRequest('Front desk'));
    expect(bridge.count('print_times')).toBe(0);
    expect(previews()[0].doc).toMatchObject({ docKind: 'test', docId: null, isCopy: false, paper: 'thermal80' });
    expect(previews()[0].page.heightMm).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Printer test page' })).toBeTruthy();
  });
});
