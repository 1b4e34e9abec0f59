import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it, vi } from 'vitest';

const procedureCategoriesList = vi.fn(async (includeInactive: boolean) =>
  includeInactive ? [{ id: 'c1', active: true }, { id: 'c2', active: false }] : [{ id: 'c1', active: true }],
);
vi.mock('../../app/client/command_client', () => ({ commands: { procedureCategoriesList } }));

const { procedureCategoriesQuery } = await import('./queries');

describe('the shared catalogue queries', () => {
  it('keep the active and the whole category lists apart in one cache', async () => {
    const client = new QueryClient();
    const active = await client.fetchQuery(procedureCategoriesQuery(false));
    const all = await client.fetchQuery(procedureCategoriesQuery(true));
    expect(active.map((c) => c.id)).toEqual(['c1']);
    expect(all.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(procedureCategoriesList).toHaveBeenCalledTimes(2);
  });
});
