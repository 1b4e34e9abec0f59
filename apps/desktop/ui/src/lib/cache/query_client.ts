// The page's one query cache. Every command is local, so fetches never wait
// for the network to be reported online.
import { QueryClient } from '@tanstack/react-query';

export const RETENTION_MS = 300_000;

// Returns a cache with the interface's defaults (tests make their own).
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: false,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        staleTime: 0,
        gcTime: RETENTION_MS,
        networkMode: 'always',
      },
      mutations: { retry: false, networkMode: 'always' },
    },
  });
}

export const queryClient: QueryClient = createQueryClient();
