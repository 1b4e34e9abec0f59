import { RouterProvider } from '@tanstack/react-router';
import { appRouter } from './router';

export function AppRouter() {
  return <RouterProvider router={appRouter()} />;
}
