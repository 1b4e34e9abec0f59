import { RouterProvider } from '@tanstack/react-router';
import { appRouter } from './router';

export function AppRouter() {
  return <RouterProvider router={appRouter()} />;
}

// Matches the current address and fetches its screen's code, so that the
// router's first drawing has its route ready and waits for nothing.
export function prepareAppRouter(): Promise<void> {
  return appRouter().load();
}
