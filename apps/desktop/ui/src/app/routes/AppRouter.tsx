import { useQueryClient } from '@tanstack/react-query';
import { RouterProvider } from '@tanstack/react-router';
import { useSession } from '../../lib/session/SessionProvider';
import { appRouter } from './router';

export function AppRouter() {
  const queryClient = useQueryClient();
  const isOwner = useSession().session?.user.isOwner === true;
  return <RouterProvider router={appRouter()} context={{ queryClient, isOwner }} />;
}

// Matches the current address and fetches its screen's code, so that the
// router's first drawing has its route ready and waits for nothing.
export function prepareAppRouter(): Promise<void> {
  return appRouter().load();
}
