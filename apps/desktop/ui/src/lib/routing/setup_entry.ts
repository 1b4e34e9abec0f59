// What the setup screen keeps in its entry of the page's history, so that
// Back and Forward move between the wizard and its join and restore panels
// and a Reload comes back to the panel with what was typed. Only plain
// choices are kept (a computer's name, how it joins): never a recovery
// code, a password or an e-mail address, which the browser would write into
// its session files outside the encrypted store.
import { useState } from 'react';

export type SetupPanel = 'wizard' | 'restore' | 'join';

const PANELS: readonly SetupPanel[] = ['wizard', 'restore', 'join'];

interface SetupEntry {
  setupRun?: unknown;
  setupStep?: unknown;
  setupPanel?: unknown;
  setupTyped?: unknown;
}

function entry(): SetupEntry {
  // Drawn ahead at build time there is no page and no history.
  if (typeof window === 'undefined') return {};
  const state: unknown = window.history.state;
  return state !== null && typeof state === 'object' ? (state as SetupEntry) : {};
}

// The panel the entry names; the wizard when it names none.
export function panelOf(state: unknown): SetupPanel {
  const wanted = state !== null && typeof state === 'object' ? (state as SetupEntry).setupPanel : undefined;
  return PANELS.includes(wanted as SetupPanel) ? (wanted as SetupPanel) : 'wizard';
}

export function entryPanel(): SetupPanel {
  return panelOf(entry());
}

function typed(): Record<string, string> {
  const kept = entry().setupTyped;
  if (kept === null || typeof kept !== 'object') return {};
  return Object.fromEntries(
    Object.entries(kept as Record<string, unknown>).filter(
      (pair): pair is [string, string] => typeof pair[1] === 'string',
    ),
  );
}

// The entry's own part that a panel's entry carries over a Reload.
export function keptOfEntry(): { setupPanel?: SetupPanel; setupTyped?: Record<string, string> } {
  const panel = entryPanel();
  return panel === 'wizard' ? {} : { setupPanel: panel, setupTyped: typed() };
}

// A text state of a panel that the entry keeps under `key` when `keep`.
export function useKeptText<T extends string>(key: string, initial: T, keep: boolean): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => (keep ? ((typed()[key] as T | undefined) ?? initial) : initial));
  const set = (next: T) => {
    setValue(next);
    if (keep) window.history.replaceState({ ...entry(), setupTyped: { ...typed(), [key]: next } }, '');
  };
  return [value, set];
}
