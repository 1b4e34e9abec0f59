// Subscribing to native events. The handler receives an object whose
// `payload` is the event's JSON payload; the promise gives the function that
// ends the subscription.
import { listen, registerCallback, unlisten, unregisterCallback } from './bridge';

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
}

export type Unsubscribe = () => void;

// Resolves with the unsubscribe function once the bridge listens.
export async function listenEvent<T = unknown>(
  name: string,
  handler: (event: EventMessage<T>) => void,
): Promise<Unsubscribe> {
  const id = registerCallback((event) => handler(event as EventMessage<T>));
  await listen(name, id);
  return () => {
    unregisterCallback(id);
    void unlisten(name, id);
  };
}
