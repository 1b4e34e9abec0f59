// Test set-up: a stand-in for the native event stream (jsdom has none) that
// tests drive with `emitNative`, every text of the interface in the
// translation instance (the page fetches most of them after sign-in), and a
// clean DOM after each test.
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { ar, en } from '../app/i18n/dictionaries';
import { addTexts } from '../lib/i18n/translations';
import { bound } from './time_bounds';

addTexts({ en, ar });

// The refresh groups, as app/ composes them for the page: after the test file
// has set its own module mocks up, so the composition takes the same modules.
beforeAll(async () => {
  await import('../app/cache/refresh_groups');
});

// The finders wait for what a screen draws once its queries answer (the fake
// native answers at once), and for a lazy screen's first import: CPU work,
// which on a busy two-core machine can take longer than the library's one
// second, and longer still on a slower or busier machine.
configure({ asyncUtilTimeout: bound(5000) });

type Listener = (event: MessageEvent) => void;

class TestEventSource {
  static current: TestEventSource | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(public readonly url: string) {
    TestEventSource.current = this;
  }

  addEventListener(name: string, listener: Listener) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name)!.add(listener);
  }

  removeEventListener(name: string, listener: Listener) {
    this.listeners.get(name)?.delete(listener);
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.size ?? 0;
  }

  emit(name: string, payload: unknown) {
    const event = new MessageEvent(name, { data: JSON.stringify(payload) });
    for (const listener of [...(this.listeners.get(name) ?? [])]) listener(event);
  }

  close() {}
}

(globalThis as unknown as { EventSource: unknown }).EventSource = TestEventSource;

// Sends a native event to every subscriber of the page.
export function emitNative(name: string, payload: unknown): void {
  TestEventSource.current?.emit(name, payload);
}

export function nativeListenerCount(name: string): number {
  return TestEventSource.current?.listenerCount(name) ?? 0;
}

afterEach(() => {
  cleanup();
});
