// A memory router at one address over the given screens, for tests of
// screens that read route parameters or link to other routes.
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import type { JSX } from 'react';

export interface TestRoute {
  path: string;
  component: () => JSX.Element;
}

export function InRouter({ href, routes }: { href: string; routes: TestRoute[] }) {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren(
      routes.map((route) => createRoute({ getParentRoute: () => root, path: route.path, component: route.component })),
    ),
    history: createMemoryHistory({ initialEntries: [href] }),
  });
  return <RouterProvider router={router} />;
}
