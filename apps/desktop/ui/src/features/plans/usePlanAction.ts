// Runs one plan action: the command, then the plan refresh (waited for);
// a failure shows its text as an error toast.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import type { KeyPrefix } from '../../lib/cache/refresh_groups';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { PLAN_QUERY_KEYS, reloadQueries } from './plan';

export function usePlanAction(keys: readonly KeyPrefix[] = PLAN_QUERY_KEYS): (action: () => Promise<unknown>) => Promise<boolean> {
  const client = useQueryClient();
  const notify = useToast();
  const errorText = useErrorText();
  return useCallback(
    async (action) => {
      try {
        await action();
      } catch (failure) {
        notify(errorText(failure), 'error');
        return false;
      }
      await reloadQueries(client, keys);
      return true;
    },
    [client, notify, errorText, keys],
  );
}
