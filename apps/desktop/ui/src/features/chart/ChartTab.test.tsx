import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { chartMeta, findingOf } from '../../test/chart_fixtures';
import { installFakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { ChartEvent } from '../../shared/chart/chart';
import { ChartTab, historyDates } from './ChartTab';

describe('chart tab', () => {
  const caries = findingOf(36, 'caries', 'OD', Date.UTC(2024, 2, 1, 9), { id: 'c' });
  const filling = {
    ...findingOf(36, 'filling', 'O', Date.UTC(2024, 2, 1, 10), { id: 'f' }),
    removedAt: Date.UTC(2024, 2, 2, 9),
  };
  const events: ChartEvent[] = [
    { date: '2024-03-02', kind: 'removed', at: filling.removedAt!, finding: filling },
    { date: '2024-03-01', kind: 'added', at: filling.recordedAt, finding: filling },
    { date: '2024-03-01', kind: 'added', at: caries.recordedAt, finding: caries },
  ];

  it('lists each history day once, newest first', () => {
    expect(historyDates(events)).toEqual(['2024-03-02', '2024-03-01']);
  });

  it('shows an earlier day read-only until going back to the current chart', async () => {
    const bridge = installFakeBridge();
    bridge.answer('chart_meta', { ok: chartMeta('palmer') });
    bridge.answer('chart_get', (args) => ({ ok: args.asOf === '2024-03-01' ? [caries, filling] : [caries] }));
    bridge.answer('chart_history', { ok: events });
    renderScreen(<ChartTab patient={{ id: 'p-1', dateOfBirth: null }} locked={false} />, { language: 'en' });
    fireEvent.click(await screen.findByRole('button', { name: 'Tooth UR 6' }));
    expect(screen.getByRole('heading', { name: 'Tooth UR6' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Tooth LL 6 · Caries (OD)' }));
    expect(screen.getByRole('button', { name: 'Record a condition' })).toBeTruthy();
    const removed = document.querySelector('[data-kind="removed"]');
    expect(removed?.querySelector('s')?.textContent).toBe('Filling removed from tooth LL6');

    fireEvent.change(screen.getByLabelText('Chart on'), { target: { value: '2024-03-01' } });
    await screen.findByText(/You are viewing the chart as it stood on/);
    await screen.findByRole('button', { name: 'Tooth LL 6 · Caries (OD) · Filling (O)' });
    expect(screen.queryByRole('button', { name: 'Record a condition' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Back to the current chart' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Record a condition' })).toBeTruthy());
    expect(bridge.calls.filter((call) => call.command === 'chart_get').map((call) => call.args.asOf)).toContain(
      '2024-03-01',
    );
  });

  it('opens on the primary teeth for a four-year-old and dims the absent conditions', async () => {
    const bridge = installFakeBridge();
    bridge.answer('chart_meta', { ok: chartMeta() });
    bridge.answer('chart_get', { ok: [caries] });
    bridge.answer('chart_history', { error: { code: 'internal', message: 'x' } });
    const born = new Date();
    born.setFullYear(born.getFullYear() - 4);
    renderScreen(<ChartTab patient={{ id: 'p-1', dateOfBirth: born.toISOString().slice(0, 10) }} locked={false} />, {
      language: 'en',
    });
    await screen.findByRole('radio', { name: 'Primary (20)', checked: true });
    expect(document.querySelector('[data-tooth="18"]')).toBeNull();
    expect(document.querySelector('[data-tooth="55"]')).toBeTruthy();
    const legend = screen.getByRole('list', { name: 'Colour legend' });
    expect((legend.querySelector('[data-condition="caries"]') as HTMLElement).style.opacity).toBe('1');
    expect((legend.querySelector('[data-condition="crown"]') as HTMLElement).style.opacity).toBe('0.6');
    expect(screen.queryByText('Chart changes')).toBeNull();
  });
});
