// The people offered on the sign-in screen and in the owner's reset, loaded
// once per showing of the screen (and again after data changes).
import { queryOptions, useQuery, type QueryClient } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface LoginChoice {
  username: string;
  displayNameAr: string | null;
  displayNameEn: string | null;
}

export const LOGIN_CHOICES_KEY = ['login-choices'] as const;

// A load started with the page, beside the bootstrap call, before it is
// known whether the sign-in screen comes: its first showing takes this one
// instead of asking once more.
let earlyLoad: Promise<LoginChoice[]> | null = null;

export function startLoginChoices(): void {
  earlyLoad = commands.loginChoices<LoginChoice[]>();
  earlyLoad.catch(() => undefined);
}

// An empty early answer came before the clinic existed (first run): the
// screen shown after setup and sign-out asks again rather than show no one.
function loadLoginChoices(): Promise<LoginChoice[]> {
  const early = earlyLoad;
  earlyLoad = null;
  if (!early) return commands.loginChoices<LoginChoice[]>();
  return early.then(
    (list) => (Array.isArray(list) && list.length > 0 ? list : commands.loginChoices<LoginChoice[]>()),
    () => commands.loginChoices<LoginChoice[]>(),
  );
}

// Puts the list in the cache before the first render, for a screen that must
// show it at once (a sign-in that replaces one the program drew); nothing on
// a failure, which the screen's own query then meets.
export async function primeLoginChoices(client: QueryClient): Promise<void> {
  try {
    await client.fetchQuery(loginChoicesQuery());
  } catch {
    // The screen asks again.
  }
}

export function loginChoicesQuery() {
  return queryOptions<LoginChoice[]>({ queryKey: LOGIN_CHOICES_KEY, queryFn: loadLoginChoices });
}

// What a load answered as a list: empty when it is not one (a failed call).
export function choicesIn(data: unknown): LoginChoice[] {
  return Array.isArray(data) ? (data as LoginChoice[]) : [];
}

// The list, empty while it loads or when the call failed.
export function useLoginChoices(): LoginChoice[] {
  const { data } = useQuery(loginChoicesQuery());
  return choicesIn(data);
}
