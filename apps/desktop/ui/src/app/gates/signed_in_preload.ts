// The signed-in interface's first code (router and layout, the home screen,
// the texts past sign-in), fetched while the sign-in form waits for the PIN
// so that signing in does not start three fetches that wait on each other.
// It starts once the sign-in screen has its fonts and the page is idle, so it
// never competes with that screen's own first drawing; the later imports of
// the same modules find them loaded.
import { loadAllTexts } from '../i18n/translations';

let started = false;

function fetchSignedInCode(): void {
  void Promise.all([
    import(/* preload */ '../routes/AppRouter'),
    import(/* preload */ '../../features/home/HomeScreen'),
    loadAllTexts(),
  ]).catch(() => {
    // A failed fetch is made again, and reported, when the screen is shown.
    started = false;
  });
}

export function preloadSignedIn(): void {
  if (started) return;
  started = true;
  const whenIdle = (run: () => void) =>
    typeof window.requestIdleCallback === 'function' ? window.requestIdleCallback(run, { timeout: 1000 }) : window.setTimeout(run, 0);
  const fonts = typeof document !== 'undefined' && document.fonts ? document.fonts.ready : Promise.resolve();
  void fonts.then(() => whenIdle(fetchSignedInCode));
}
