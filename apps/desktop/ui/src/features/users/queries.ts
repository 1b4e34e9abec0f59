// The clinic's users as the screens that list them read them.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { USERS_KEY, type User } from './user_row';

export function usersQuery() {
  return queryOptions({ queryKey: USERS_KEY, queryFn: () => commands.usersList<User[]>() });
}
