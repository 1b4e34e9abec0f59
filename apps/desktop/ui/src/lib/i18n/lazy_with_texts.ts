// A screen fetched on its first showing together with the texts past sign-in,
// so it never draws a key whose text has not arrived. Fetched ahead with
// `preload`, it draws at once: a screen that suspends, even for a moment,
// shows its fallback, and React then holds back what follows it for a while.
import { createElement, lazy, useState, type ComponentProps, type ComponentType } from 'react';
import { loadAllTexts } from './translations';

// Any props: the screen's own props are taken from the module's component below.
export function lazyWithTexts<Module extends Record<Name, ComponentType<any>>, Name extends keyof Module>(
  load: () => Promise<Module>,
  name: Name,
) {
  type Props = ComponentProps<Module[Name]>;
  let loaded: Module[Name] | null = null;
  let pending: Promise<{ default: Module[Name] }> | null = null;
  const fetchOnce = () =>
    (pending ??= Promise.all([load(), loadAllTexts()]).then(
      ([module]) => {
        loaded = module[name];
        return { default: module[name] };
      },
      (failure: unknown) => {
        // Asked again at the next showing or preload.
        pending = null;
        throw failure;
      },
    ));
  const Suspending = lazy(fetchOnce);
  function Screen(props: Props) {
    // Chosen once for each mounting, so the element's type never changes under it.
    const [Shown] = useState<ComponentType<Props>>(() => (loaded ?? Suspending) as ComponentType<Props>);
    return createElement(Shown, props);
  }
  return Object.assign(Screen, {
    // Fetches the code and the texts; resolves once a showing needs no wait.
    preload: (): Promise<void> => fetchOnce().then(() => undefined),
  });
}
