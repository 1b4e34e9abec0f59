import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { canUndo, findingList, surfacesInNotation, type Finding, type PerformedRow, type UndoPreview } from './performed';
import { PerformedUndo } from './PerformedUndo';

function finding(condition: Finding['condition'], surfaces: string | null, tooth = 16, removedAt: number | null = null): Finding {
  return {
    id: `${condition}-${surfaces ?? 'whole'}`,
    patientId: 'p-1',
    tooth,
    surfaces,
    condition,
    material: null,
    notes: null,
    visitId: 'v-1',
    source: 'procedure',
    performedProcedureId: 'w-1',
    recordedAt: 1,
    removedAt,
  };
}

const row: PerformedRow = { id: 'w-1', nameAr: 'حشوة كومبوزيت', nameEn: 'Composite filling', tooth: 16, voidsId: null, voided: false };

describe('finding names', () => {
  it('names conditions with the tooth’s own surface letters, joined by the Arabic comma', () => {
    const t = initTranslations('en').t;
    expect(findingList(t, [finding('filling', 'MO'), finding('caries', null, 16, 5), finding('extraction_needed', null)])).toBe(
      'Filling (MO)، Caries، Extraction needed',
    );
    expect(findingList(t, [finding('caries', 'MODBL', 11), finding('rct', null, 43)])).toBe('Caries (MIDFL)، Root canal (RCT)');
    expect([surfacesInNotation('OB', 53), surfacesInNotation('OB', 54), surfacesInNotation('OB', 23)]).toEqual(['IF', 'OB', 'IF']);
  });

  it('offers the undo only on live work', () => {
    expect([canUndo(row), canUndo({ ...row, voided: true }), canUndo({ ...row, voidsId: 'x' })]).toEqual([true, false, false]);
  });
});

describe('performed undo', () => {
  let bridge: FakeBridge;
  let preview: UndoPreview;
  const onDone = vi.fn(async () => undefined);
  const onClose = vi.fn();
  beforeEach(() => {
    bridge = installFakeBridge();
    onDone.mockClear();
    onClose.mockClear();
    preview = { tooth: 16, remove: [finding('filling', 'MO')], restore: [finding('caries', 'MO', 16, 9)], toothChanged: false };
    bridge.answer('performed_undo_preview', () => ({ ok: preview }));
    bridge.answer('performed_undo', { ok: 'c-1' });
  });
  const show = (language: 'ar' | 'en' = 'en') =>
    renderScreen(<PerformedUndo row={row} toothLabel={(n) => `#${n}`} onDone={onDone} onClose={onClose} />, { language });

  it('confirms with the lists, sends auto, reloads and says so', async () => {
    show();
    expect(await screen.findByText('Cancel “Composite filling”? The record stays in the history as a correction.')).toBeTruthy();
    expect(screen.getByText('The chart goes back to how it was before this procedure.')).toBeTruthy();
    expect(screen.getByText('Comes off the chart: Filling (MO)')).toBeTruthy();
    expect(screen.getByText('Goes back on the chart: Caries (MO)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'performed_undo')?.args).toEqual({ id: 'w-1', choice: 'auto' });
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(await screen.findByText('Procedure cancelled.')).toBeTruthy();
  });

  it('asks nothing about the chart when the work had no effect, even on a changed tooth', async () => {
    preview = { tooth: 16, remove: [], restore: [], toothChanged: true };
    show();
    expect(await screen.findByText('Cancel “Composite filling”? The record stays in the history as a correction.')).toBeTruthy();
    expect(screen.queryByText('The chart goes back to how it was before this procedure.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Undo, leave the chart as it is' })).toBeNull();
  });

  it('asks what to do with a changed tooth and sends the choice', async () => {
    preview = { ...preview, toothChanged: true };
    show();
    expect(
      await screen.findByText(
        'The chart of tooth #16 was changed after this procedure was recorded, so it is not put back automatically. What should happen to the chart?',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Undo, leave the chart as it is' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.command === 'performed_undo')?.args).toEqual({ id: 'w-1', choice: 'keep' });
  });

  it('shows a failure of the undo or of the preview as a notice, in Arabic too', async () => {
    bridge.answer('performed_undo', { error: { code: 'undo_needs_choice', message: 'undo_needs_choice' } });
    show('ar');
    fireEvent.click(await screen.findByRole('button', { name: 'تراجع' }));
    expect(await screen.findByText('تغيّر السن بعد هذا الإجراء، فلا يمكن إعادة المخطط تلقائيًا. اختر ما يحدث للمخطط.')).toBeTruthy();
    expect(onDone).not.toHaveBeenCalled();
  });

  it('stops at a failed preview', async () => {
    bridge.answer('performed_undo_preview', { error: { code: 'not_found', message: 'not found' } });
    show();
    expect(await screen.findByText('This item no longer exists (it may have been deleted).')).toBeTruthy();
    expect(onClose).toHaveBeenCalled();
    expect(bridge.count('performed_undo')).toBe(0);
  });
  it.each([
    ['an issued invoice, on the confirmation', false, { id: 'i-1', number: 'R-0001', status: 'issued' }, 'en', 'This work is on invoice \u2066R-0001\u2069: void or correct that invoice to stop charging it.'],
    ['an issued invoice, on the chart dialog, in Arabic', true, { id: 'i-1', number: 'R-0001', status: 'issued' }, 'ar', 'هذا العمل مُدرج في الفاتورة \u2066R-0001\u2069: ألغِ تلك الفاتورة أو صحّحها حتى لا يبقى مطلوبًا.'],
    ['a draft', false, { id: 'i-2', number: null, status: 'draft' }, 'en', 'This work is on a draft invoice: remove its line there before issuing it.'],
  ] as const)('names %s that bills the work', async (_, toothChanged, billedOn, language, text) => {
    preview = { ...preview, toothChanged, billedOn };
    show(language);
    const line = await screen.findByText(text);
    expect(line.closest('[role="dialog"]')).not.toBeNull();
  });

  it('names no invoice for unbilled work', async () => {
    preview = { ...preview, billedOn: null };
    show();
    await screen.findByText('Cancel “Composite filling”? The record stays in the history as a correction.');
    expect(screen.queryByText(/This work is on/)).toBeNull();
  });
});
