// The clinic's settings and profile as every screen reads them: one key, one
// freshness, one query function.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { SETTINGS_KEY, type SettingsAnswer } from './settings_data';

export function clinicSettingsQuery() {
  return queryOptions({ queryKey: SETTINGS_KEY, queryFn: () => commands.settingsGet<SettingsAnswer>(), staleTime: 30_000 });
}
