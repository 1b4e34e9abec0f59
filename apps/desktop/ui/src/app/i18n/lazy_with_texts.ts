// A screen fetched on its first showing together with the texts past sign-in,
// so it never draws a key whose text has not arrived.
import { lazy, type ComponentType } from 'react';
import { loadAllTexts } from './translations';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyWithTexts<Module extends Record<Name, ComponentType<any>>, Name extends keyof Module>(
  load: () => Promise<Module>,
  name: Name,
) {
  return lazy(() => Promise.all([load(), loadAllTexts()]).then(([module]) => ({ default: module[name] })));
}
