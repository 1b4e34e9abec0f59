import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../test/fake_bridge';
import { patientsSearchQuery } from './queries';

describe('patient search query', () => {
  it('keeps the answers of two limits for one text apart', async () => {
    const bridge = installFakeBridge();
    bridge.answer('patients_search', (args) => ({
      ok: { items: Array.from({ length: Number(args.limit) }, (_, i) => ({ id: `p-${i}` })), elapsedMs: 1 },
    }));
    const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const list = await client.fetchQuery(patientsSearchQuery('sara', 50));
    const picker = await client.fetchQuery(patientsSearchQuery('sara', 20));
    expect([list.items.length, picker.items.length]).toEqual([50, 20]);
    expect(bridge.calls.map((call) => call.args)).toEqual([
      { query: 'sara', limit: 50 },
      { query: 'sara', limit: 20 },
    ]);
  });
});
