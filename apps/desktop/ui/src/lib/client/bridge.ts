// The IPC bridge of the native window shell, seen from the page: commands are
// POST /ipc/<name> on the page's own origin (the session cookie rides along),
// events arrive over one EventSource on /events. A command failure answers
// with the native error reply {code, message}; a failure of the bridge itself
// (unknown command, undecodable argument, refused caller) answers with text.

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

async function rejectionOf(response: Response): Promise<unknown> {
  const type = response.headers.get('Content-Type') ?? '';
  const body = await response.text();
  if (type.includes('application/json')) {
    try {
      return JSON.parse(body);
    } catch {
      return body;
    }
  }
  return body || `HTTP ${response.status}`;
}

// Resolves with the command's JSON result (raw bytes for octet-stream
// answers); rejects with the error reply, the bridge's text, or the platform
// error of a failed request.
export const invoke: Invoke = async (command, args) => {
  const response = await fetch('/ipc/' + command, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    credentials: 'same-origin',
  });
  if (!response.ok) throw await rejectionOf(response);
  const type = response.headers.get('Content-Type') ?? '';
  if (type.includes('application/octet-stream')) return new Uint8Array(await response.arrayBuffer());
  const body = await response.text();
  return body === '' ? null : JSON.parse(body);
};

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

type Callback = (event: NativeEvent) => void;

// Callback registry and listening, kept on one EventSource for the page.
const callbacks = new Map<number, Callback>();
const nativeListeners = new Map<number, { name: string; listener: (e: MessageEvent) => void }>();
let nextCallbackId = 1;
let source: EventSource | null = null;

function eventSource(): EventSource | null {
  if (source) return source;
  if (typeof EventSource === 'undefined') return null;
  source = new EventSource('/events', { withCredentials: true });
  return source;
}

// Registers a handler and returns its callback id.
export function registerCallback(callback: Callback): number {
  const id = nextCallbackId++;
  callbacks.set(id, callback);
  return id;
}

export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}

// Delivers events of `name` to the callback `id`.
export async function listen(name: string, id: number): Promise<void> {
  const stream = eventSource();
  if (!stream) return;
  const listener = (message: MessageEvent) => {
    let payload: unknown = null;
    try {
      payload = message.data === '' ? null : JSON.parse(message.data);
    } catch {
      payload = message.data;
    }
    callbacks.get(id)?.({ event: name, id, payload });
  };
  nativeListeners.set(id, { name, listener });
  stream.addEventListener(name, listener as EventListener);
}

export async function unlisten(name: string, id: number): Promise<void> {
  const entry = nativeListeners.get(id);
  if (!entry || entry.name !== name) return;
  nativeListeners.delete(id);
  source?.removeEventListener(name, entry.listener as EventListener);
}
