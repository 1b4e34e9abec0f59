// The next user starts at "#/". The route is set through the router, whose
// code is in by now or on its way for the next sign-in: a write to the
// address would leave the router's own location on the old screen while none
// of its screens is shown (signing out from the lock screen), and an entry
// the router did not make.
export async function routeToStart(): Promise<void> {
  // The router draws nothing by itself: its screens come with their texts.
  const { appRouter } = await import(/* preload */ './router');
  const router = appRouter();
  // An empty fragment is the start route already, which the router would leave unwritten.
  if (window.location.hash === '') router.history.replace('/', undefined, { ignoreBlocker: true });
  await router.navigate({ to: '/', replace: true, ignoreBlocker: true });
}
