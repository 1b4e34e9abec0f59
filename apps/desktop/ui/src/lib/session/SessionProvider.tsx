// The interface's copy of the signed-in session and the interface half of the
// auto-lock. The provider watches the user's own input, keeps the native
// session fresh with session_touch (at most every 30 s) and locks after the
// session's idle limit, checked every 5 s.
import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { SessionInfo, SessionUser } from './bootstrap';
import { commands } from '../client/command_client';
import { onSessionFailure } from '../client/session_signal';
import { changeLanguage } from '../i18n/translations';

export const ACTIVITY_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel', 'touchstart'] as const;
export const TOUCH_GAP_MS = 30_000;
export const IDLE_CHECK_MS = 5_000;
export const DEFAULT_AUTO_LOCK_MINUTES = 15;

export interface SessionContextValue {
  session: SessionInfo | null;
  // The lock on the session is the one the program put on it when the window
  // closed unexpectedly and opened again, which the lock screen says.
  windowReopened: boolean;
  signedIn: (session: SessionInfo) => void;
  lock: () => void;
  logout: () => Promise<void>;
}

const SessionContext = createContext<SessionContextValue | null>(null);

// routeToStart takes the next user to the start route after a sign-out; the
// router it moves belongs to the application above this provider.
export function SessionProvider({
  initial,
  reopened = false,
  routeToStart,
  children,
}: {
  initial: SessionInfo | null;
  // The bootstrap answer's windowReopened: the initial session's lock is that one.
  reopened?: boolean;
  routeToStart: () => Promise<void>;
  children: ReactNode;
}) {
  const client = useQueryClient();
  const [session, setSession] = useState<SessionInfo | null>(initial);
  // Kept here rather than read from the cached answer, which is never read
  // again: it goes with that lock (an unlock or a sign-out), and a later lock
  // of the same page is the user's or the idle limit's own.
  const [windowReopened, setWindowReopened] = useState(reopened && initial?.locked === true);
  const lastActivity = useRef(Date.now());
  const lastTouch = useRef(0);

  const signedIn = useCallback((next: SessionInfo) => {
    setSession(next);
    setWindowReopened(false);
    const preferred = next.user.preferredLanguage;
    if (preferred === 'ar' || preferred === 'en') void changeLanguage(preferred);
  }, []);

  // The lock screen shows before auth_lock is sent, so no screen behind the
  // router stays visible between the decision and the reply.
  const lock = useCallback(() => {
    setSession((current) => (current ? { ...current, locked: true } : current));
    commands.lock().catch(() => undefined);
  }, []);

  const logout = useCallback(async () => {
    try {
      await commands.logout();
    } catch {
      // Signing out of the interface goes on whatever the native side says.
    }
    setSession(null);
    setWindowReopened(false);
    client.removeQueries({ predicate: (query) => query.queryKey[0] !== 'bootstrap' });
    await routeToStart();
  }, [client, routeToStart]);

  useEffect(
    () =>
      onSessionFailure((code) => {
        if (code === 'locked') setSession((current) => (current ? { ...current, locked: true } : current));
        else {
          setSession(null);
          setWindowReopened(false);
        }
      }),
    [],
  );

  const active = session !== null && !session.locked;
  const idleLimitMs = (session?.autoLockMinutes || DEFAULT_AUTO_LOCK_MINUTES) * 60_000;

  useEffect(() => {
    if (!active) return;
    lastActivity.current = Date.now();
    const onActivity = () => {
      const now = Date.now();
      lastActivity.current = now;
      if (now - lastTouch.current > TOUCH_GAP_MS) {
        lastTouch.current = now;
        commands.touch().catch(() => undefined);
      }
    };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { passive: true });
    const check = setInterval(() => {
      if (Date.now() - lastActivity.current > idleLimitMs) lock();
    }, IDLE_CHECK_MS);
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity);
      clearInterval(check);
    };
    // A new session object (sign-in or unlock) makes the session active anew.
  }, [active, idleLimitMs, lock, session]);

  const value = useMemo(
    () => ({ session, windowReopened, signedIn, lock, logout }),
    [session, windowReopened, signedIn, lock, logout],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionContextValue {
  const value = useContext(SessionContext);
  if (!value) throw new Error('useSession outside SessionProvider');
  return value;
}

// The signed-in user; the screens behind the router are only shown with one.
export function useSignedInUser(): SessionUser {
  const { session } = useSession();
  if (!session) throw new Error('no signed-in user');
  return session.user;
}
