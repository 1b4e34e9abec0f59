// The print dialog host of the layout: a fresh dialog for every request the
// slot holds, nothing while it is empty. The dialog and its documents are a
// script of their own, fetched when the host first mounts (after sign-in,
// behind the first screen) rather than with the page.
import { useEffect, useState } from 'react';
import { usePrintSlotEntry } from './request_slot';

type DialogModule = typeof import('./PrintDialog');

let loaded: DialogModule | null = null;

function usePrintDialogModule(): DialogModule | null {
  const [module, setModule] = useState(loaded);
  useEffect(() => {
    if (module) return;
    let live = true;
    void import('./PrintDialog').then((m) => {
      loaded = m;
      if (live) setModule(m);
    });
    return () => {
      live = false;
    };
  }, [module]);
  return module;
}

export function PrintDialogHost() {
  const entry = usePrintSlotEntry();
  const dialog = usePrintDialogModule();
  if (!entry || !dialog) return null;
  return <dialog.PrintDialog key={entry.serial} request={entry.request} />;
}
