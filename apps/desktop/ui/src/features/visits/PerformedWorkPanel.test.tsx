import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { OpenPlanItem, PerformedProcedure, PlanItem } from '../../shared/plans/types';
import { PerformedWorkPanel } from './PerformedWorkPanel';

function item(id: string, change: Partial<PlanItem> = {}): PlanItem {
  return {
    id,
    planId: 'plan-1',
    phaseId: null,
    procedureId: 'p',
    nameAr: null,
    nameEn: `Work ${id}`,
    scope: 'surface',
    tooth: 36,
    surfaces: 'OD',
    arch: null,
    description: null,
    qty: 1,
    unitPricePt: 85_000,
    lineTotalPt: 85_000,
    status: 'planned',
    sort: 1,
    declinedOn: null,
    declinedReason: null,
    ...change,
  };
}

function performed(id: string, change: Partial<PerformedProcedure> = {}): PerformedProcedure {
  return {
    id,
    visitId: 'v-1',
    planItemId: null,
    procedureId: 'p',
    nameAr: null,
    nameEn: `Done ${id}`,
    doctorId: 'd-1',
    tooth: null,
    surfaces: null,
    arch: null,
    qty: 1,
    unitPricePt: 20_000,
    lineTotalPt: 20_000,
    performedAt: Date.UTC(2026, 0, 5, 9, 30),
    notes: null,
    voidsId: null,
    voided: false,
    ...change,
  };
}

describe('procedures card', () => {
  let bridge: FakeBridge;
  let open: OpenPlanItem[];
  beforeEach(() => {
    bridge = installFakeBridge();
    open = [
      { planId: 'plan-1', planTitle: null, planStatus: 'draft', item: item('a') },
      {
        planId: 'plan-1',
        planTitle: null,
        planStatus: 'draft',
        item: item('b', { tooth: null, surfaces: null, arch: 'upper', status: 'in_progress' }),
      },
    ];
    bridge.answer('plan_open_items', () => ({ ok: open }));
    bridge.answer('chart_meta', { ok: { numbering: 'fdi', teeth: [] } });
    bridge.answer('doctors_list', { ok: [{ id: 'd-1', nameAr: null, nameEn: 'Dr Hala' }] });
    bridge.answer('performed_for_visit', {
      ok: [
        performed('live', { doctorId: 'd-gone', unitPricePt: 2 ** 62, lineTotalPt: 2 ** 62 }),
        performed('old', { voided: true }),
        performed('fix', { voidsId: 'old' }),
      ],
    });
  });
  const show = (doctorId: string | null = 'd-1') =>
    renderScreen(<PerformedWorkPanel visit={{ id: 'v-1', doctorId, patient: { id: 'pat-1' } }} />, { language: 'en' });

  it('completes a draft plan’s item, accepting the plan, and then offers “Mark done” for the rest', async () => {
    bridge.answer('plan_item_complete', () => {
      open = [
        {
          planId: 'plan-1',
          planTitle: null,
          planStatus: 'accepted',
          item: item('b', { tooth: null, surfaces: null, arch: 'upper' }),
        },
      ];
      return { ok: 'perf-1' };
    });
    show();
    const row = (await screen.findByText('Work a')).closest('li')!;
    expect(within(row).getByText('Draft plan')).toBeTruthy();
    expect(within(row).getByText('Tooth 36 · OD')).toBeTruthy();
    expect(screen.getByText('Treatment plan · 1 × 850.00 · In progress')).toBeTruthy();
    fireEvent.click(within(row).getByRole('button', { name: 'Accept plan and mark done — Work a' }));
    expect(await screen.findByText('Procedure recorded.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'plan_item_complete')?.args).toEqual({
      itemId: 'a',
      visitId: 'v-1',
      doctorId: 'd-1',
      notes: null,
      acceptDraft: true,
    });
    await waitFor(() => expect(screen.queryByText('Work a')).toBeNull());
    expect(screen.getByRole('button', { name: 'Mark done — Work b' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Patient declined — Work b' })).toBeTruthy();
  });

  it('hands the focus to the done item’s “Undo” among the work performed', async () => {
    let done = [performed('live')];
    bridge.answer('performed_for_visit', () => ({ ok: done }));
    bridge.answer('plan_item_complete', (args) => {
      open = open.filter((row) => row.item.id !== args.itemId);
      done = [...done, performed('perf-a', { planItemId: 'a', nameEn: 'Work a', tooth: 36 })];
      return { ok: 'perf-a' };
    });
    show();
    const button = within((await screen.findByText('Work a')).closest('li')!).getByRole('button', {
      name: 'Accept plan and mark done — Work a',
    });
    button.focus();
    fireEvent.click(button);
    await waitFor(() =>
      expect(document.activeElement).toBe(
        within(document.querySelector<HTMLElement>('[data-performed="perf-a"]')!).getByRole('button', {
          name: /^Undo — /,
        }),
      ),
    );
  });

  it('sends a null doctor for a visit without one and shows the refusal', async () => {
    bridge.answer('plan_item_complete', {
      error: { code: 'doctor_required', message: 'validation failed: doctor_required' },
    });
    show(null);
    const row = (await screen.findByText('Work a')).closest('li')!;
    fireEvent.click(within(row).getByRole('button', { name: 'Accept plan and mark done — Work a' }));
    expect(await screen.findByText('Choose the doctor who performed this.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'plan_item_complete')?.args.doctorId).toBeNull();
    expect(
      (within(row).getByRole('button', { name: 'Accept plan and mark done — Work a' }) as HTMLButtonElement).disabled,
    ).toBe(false);
  });

  it('lists performed work: a dash for an amount it cannot show, corrections and cancelled rows muted without undo', async () => {
    show();
    const live = (await screen.findByText('Done live')).closest('li')!;
    expect(within(live).getByText('—')).toBeTruthy();
    expect(within(live).queryByText(/Dr Hala/)).toBeNull();
    expect(within(live).getByRole('button', { name: 'Undo — Done live' })).toBeTruthy();
    const old = screen.getByText('Done old').closest('li')!;
    expect(within(old).getByText('Cancelled')).toBeTruthy();
    expect(within(old).queryByRole('button', { name: /^Undo/ })).toBeNull();
    const fix = screen.getByText('Done fix').closest('li')!;
    expect(within(fix).getByText('Correction')).toBeTruthy();
    expect(within(fix).getByText(/Dr Hala/)).toBeTruthy();
    expect(fix.hasAttribute('data-muted') && old.hasAttribute('data-muted') && !live.hasAttribute('data-muted')).toBe(
      true,
    );
  });

  it('names each undo by its work and, once an undo is confirmed, focuses the next undo, or the card’s own action after the last', async () => {
    let rows = [performed('one', { tooth: 36 }), performed('two')];
    bridge.answer('performed_for_visit', () => ({ ok: rows }));
    bridge.answer('performed_undo_preview', { ok: { tooth: null, remove: [], restore: [], toothChanged: false } });
    bridge.answer('performed_undo', (args) => {
      rows = rows.map((row) => (row.id === args.id ? { ...row, voided: true } : row));
      return { ok: 'c-1' };
    });
    show();
    const first = await screen.findByRole('button', { name: 'Undo — Done one · Tooth 36' });
    for (const [opener, next] of [
      [first, () => screen.getByRole('button', { name: 'Undo — Done two' })],
      [
        () => screen.getByRole('button', { name: 'Undo — Done two' }),
        () => screen.getByRole('button', { name: 'Record another procedure' }),
      ],
    ] as const) {
      const button = typeof opener === 'function' ? opener() : opener;
      button.focus();
      fireEvent.click(button);
      fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Undo' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(next()));
    }
  });
});
