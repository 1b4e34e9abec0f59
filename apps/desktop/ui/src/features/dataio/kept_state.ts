// State of the Data screen that outlives its screen: a person who goes Back
// from the migration's review, or opens another tab, finds the wizard where
// it was when they return, as the native import session it speaks of stays
// too. Held in the query cache, which a sign-out empties; no query fetches it.
import { queryOptions, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';

const KEPT = 'dataio-kept';

// Never fetched: only its typed key is used.
const kept = <T>(area: string, name: string) => queryOptions<{ value: T }>({ queryKey: [KEPT, area, name] });

// Like useState, under [area, name]; the value comes back when the screen is drawn again.
export function useKeptState<T>(area: string, name: string, initial: T): [T, (next: T) => void] {
  const client = useQueryClient();
  const [value, setValue] = useState<T>(() => client.getQueryData(kept<T>(area, name).queryKey)?.value ?? initial);
  const keep = useCallback(
    (next: T) => {
      const options = kept<T>(area, name);
      // Kept until a sign-out empties the cache.
      client.setQueryDefaults(options.queryKey, { gcTime: Infinity });
      client.setQueryData(options.queryKey, { value: next });
      setValue(next);
    },
    [client, area, name],
  );
  return [value, keep];
}

// Forgets the kept migration wizard: the native session it spoke of is gone
// (another file was picked for a re-import, or the import was cancelled).
export function forgetMigration(client: QueryClient) {
  client.removeQueries({ queryKey: [KEPT, 'migrate'] });
}

// Forgets what the migration's review step kept (its filter, page and
// default action): a new check of the data answers a new review.
export function forgetReview(client: QueryClient) {
  client.removeQueries({
    predicate: ({ queryKey }) =>
      queryKey[0] === KEPT && queryKey[1] === 'migrate' && String(queryKey[2]).startsWith('review.'),
  });
}
