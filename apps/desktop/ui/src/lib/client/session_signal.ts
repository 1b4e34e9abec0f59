// Session-failure signal: a "locked" or "not_authenticated" answer of any
// command reaches the session provider before the caller sees the failure.
// The listener set lives as long as the page; a Set keeps insertion order and
// holds one entry per function.

export type SessionFailureCode = 'locked' | 'not_authenticated';
export type SessionFailureListener = (code: SessionFailureCode) => void;

const listeners = new Set<SessionFailureListener>();

// Adds a listener; returns the function that removes it again.
export function onSessionFailure(listener: SessionFailureListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function isSessionFailureCode(code: string): code is SessionFailureCode {
  return code === 'locked' || code === 'not_authenticated';
}

// Tells every listener, in the order they were added.
export function signalSessionFailure(code: SessionFailureCode): void {
  for (const listener of [...listeners]) listener(code);
}
