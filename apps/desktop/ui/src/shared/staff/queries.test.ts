import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';

const procedureCategoriesList = vi.fn(async (includeInactive: boolean) =>
  includeInactive ? [{ id: 'c1', active: true }, { id: 'c2', active: false }] : [{ id: 'c1', active: true }],
);
// The chairs arrive wrapped, as a list may.
const chairsList = vi.fn(async (includeInactive: boolean) => ({
  items: includeInactive ? [{ id: 'k1', active: true }, { id: 'k2', active: false }] : [{ id: 'k1', active: true }],
}));
vi.mock('../../lib/client/command_client', () => ({ commands: { procedureCategoriesList, chairsList } }));

const { chairsQuery, procedureCategoriesQuery } = await import('./queries');

describe('the shared catalogue queries', () => {
  it('keep the active and the whole category lists apart in one cache', async () => {
    const client = new QueryClient();
    const active = await client.fetchQuery(procedureCategoriesQuery(false));
    const all = await client.fetchQuery(procedureCategoriesQuery(true));
    expect(active.map((c) => c.id)).toEqual(['c1']);
    expect(all.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(procedureCategoriesList).toHaveBeenCalledTimes(2);
  });

  it('give the chairs tab and booking the same list shape under their keys', async () => {
    const client = new QueryClient();
    const all = await client.fetchQuery(chairsQuery(true));
    const active = await client.fetchQuery(chairsQuery(false));
    expect([all.map((c) => c.id), active.map((c) => c.id)]).toEqual([['k1', 'k2'], ['k1']]);
    expect(chairsQuery(true).staleTime).toBe(chairsQuery(false).staleTime);
  });
});
