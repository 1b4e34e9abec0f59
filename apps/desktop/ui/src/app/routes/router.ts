// The router of the page: created once, its location in the address's
// fragment, so removing it from the screen (lock, sign-out) and showing it
// again keeps the route.
import { createRouter, type RouterHistory } from '@tanstack/react-router';
import { createAppHistory } from './app_history';
import { buildRouteTree } from './route_table';

// A link under the pointer or in focus fetches its screen's code (and what
// the route asks for first) before it is clicked.
export function createAppRouter(history?: RouterHistory) {
  return createRouter({
    routeTree: buildRouteTree(),
    history: history ?? createAppHistory(),
    notFoundMode: 'root',
    defaultPreload: 'intent',
    context: {},
  });
}

export type AppRouterInstance = ReturnType<typeof createAppRouter>;

let router: AppRouterInstance | null = null;

export function appRouter(): AppRouterInstance {
  router ??= createAppRouter();
  return router;
}
