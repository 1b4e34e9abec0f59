// The signed-in interface's first code (router and layout, the first
// route's screen, the texts past sign-in), fetched while the sign-in form
// waits for the PIN so that signing in does not start three fetches that wait
// on each other. The router also matches its address then, so that its first
// drawing after sign-in waits for nothing: a screen that waits shows its
// fallback, and React holds back what follows a fallback for some 300 ms.
// It starts once the sign-in screen has its fonts and the page is idle, so it
// never competes with that screen's own first drawing.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import type { BootstrapAnswer, SessionInfo } from '../../lib/session/bootstrap';
import { lazyWithTexts } from '../../lib/i18n/lazy_with_texts';

export const AppRouter = lazyWithTexts(() => import('../routes/AppRouter'), 'AppRouter');

let started = false;
let fetching: Promise<void> | null = null;

// How long a sign-in waits for the signed-in code already on its way before
// it shows the next screen anyway (which then waits behind its indicator).
const SIGN_IN_WAIT_MS = 2000;

function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 1000 });
  else window.setTimeout(run, 0);
}

function fetchSignedInCode(): Promise<void> {
  fetching ??= AppRouter.preload()
    .then(() => import(/* preload */ '../routes/AppRouter'))
    .then((router) => router.prepareAppRouter())
    .catch(() => {
      // A failed fetch is made again, and reported, when the screen is shown.
      started = false;
      fetching = null;
    });
  return fetching;
}

export function preloadSignedIn(): void {
  if (started) return;
  started = true;
  const fonts = typeof document !== 'undefined' && document.fonts ? document.fonts.ready : Promise.resolve();
  void fonts.then(() => whenIdle(() => void fetchSignedInCode()));
}

// Resolves once the signed-in code fetched ahead is in, so that the screen
// after sign-in draws in one step: at once when nothing was fetched ahead,
// and after a bounded wait at most. Never rejects.
export function signedInCodeReady(): Promise<void> {
  if (!fetching) return Promise.resolve();
  return Promise.race([fetching, new Promise<void>((done) => window.setTimeout(done, SIGN_IN_WAIT_MS))]);
}

// The patients list is the screen opened most after signing in, and its first
// answer (the recent files) is the slowest of the first screens': once a user
// is signed in, unlocked and past setup, its code and that answer are fetched
// while the home screen shows, once for each user.
export function usePrefetchPatients(session: SessionInfo | null, setupState: BootstrapAnswer['setupState'] | undefined): void {
  const client = useQueryClient();
  const fetchedFor = useRef<string | null>(null);
  const userId = session && !session.locked && setupState === 'complete' ? session.user.id : null;
  useEffect(() => {
    if (userId === null || fetchedFor.current === userId) return;
    fetchedFor.current = userId;
    whenIdle(() => {
      void import(/* preload */ '../../features/patients/PatientsScreen')
        .then((screen) => client.prefetchQuery(screen.firstPatientsQuery()))
        .catch(() => {
          // The screen fetches its code again, and reports a failure, when it is opened.
        });
    });
  }, [userId, client]);
}
