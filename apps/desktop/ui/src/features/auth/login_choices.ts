// The people offered on the sign-in screen and in the owner's reset, loaded
// once per showing of the screen (and again after data changes).
import { useQuery } from '@tanstack/react-query';
import { commands } from '../../app/client/command_client';

export interface LoginChoice {
  username: string;
  displayNameAr: string | null;
  displayNameEn: string | null;
}

export const LOGIN_CHOICES_KEY = ['login-choices'] as const;

// The list, empty while it loads or when the call failed.
export function useLoginChoices(): LoginChoice[] {
  const { data } = useQuery<LoginChoice[]>({
    queryKey: LOGIN_CHOICES_KEY,
    queryFn: () => commands.loginChoices<LoginChoice[]>(),
  });
  return Array.isArray(data) ? data : [];
}
