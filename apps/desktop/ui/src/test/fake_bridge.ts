// A stand-in for the native command endpoint: answers POST /ipc/<command> from
// a table (JSON values, raw bytes, error replies or bridge refusals) and
// records every call.
import { vi } from 'vitest';

export type FakeAnswer = { ok: unknown } | { bytes: Uint8Array } | { error: { code: unknown; message: unknown } & Record<string, unknown> } | { bridge: string };
export type FakeHandler = (args: Record<string, unknown>) => FakeAnswer | Promise<FakeAnswer>;

// The bridge's own refusal of a command it does not know.
export const unknownCommand = (command: string): FakeAnswer => ({ bridge: `Command ${command} not found` });

// The HTTP reply the native endpoint gives for an answer; the browser tests
// fulfil their routes with the same.
export function replyOf(answer: FakeAnswer): { status: number; contentType: string; body: string | Uint8Array } {
  if ('bytes' in answer) return { status: 200, contentType: 'application/octet-stream', body: answer.bytes };
  if ('ok' in answer) return { status: 200, contentType: 'application/json', body: JSON.stringify(answer.ok) };
  if ('error' in answer) return { status: 422, contentType: 'application/json', body: JSON.stringify(answer.error) };
  return { status: 400, contentType: 'text/plain', body: answer.bridge };
}

export interface FakeBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  // A function may answer later through a promise.
  answer(command: string, answer: FakeAnswer | FakeHandler): void;
  count(command: string): number;
}

export function installFakeBridge(): FakeBridge {
  const answers = new Map<string, FakeAnswer | FakeHandler>();
  const bridge: FakeBridge = {
    calls: [],
    answer: (command, answer) => void answers.set(command, answer),
    count: (command) => bridge.calls.filter((call) => call.command === command).length,
  };
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const command = url.slice('/ipc/'.length);
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    bridge.calls.push({ command, args });
    const entry = answers.get(command) ?? unknownCommand(command);
    const reply = replyOf(await (typeof entry === 'function' ? entry(args) : entry));
    return new Response(reply.body as BodyInit, { status: reply.status, headers: { 'Content-Type': reply.contentType } });
  });
  return bridge;
}

// A reply the test releases by hand: `answer` for the table, `release` to let it go.
export function held(): { answer: () => Promise<FakeAnswer>; release: (answer: FakeAnswer) => void } {
  let release: (answer: FakeAnswer) => void = () => undefined;
  const promise = new Promise<FakeAnswer>((resolve) => (release = resolve));
  return { answer: () => promise, release };
}

// An answer given while the control that asked is disabled: a browser moves
// the focus of a disabled control to the page body, which jsdom does not do,
// so the answer does it first.
export function whileDisabled(answer: FakeAnswer | ((args: Record<string, unknown>) => FakeAnswer)): (args: Record<string, unknown>) => FakeAnswer {
  return (args) => {
    (document.activeElement as HTMLElement | null)?.blur();
    return typeof answer === 'function' ? answer(args) : answer;
  };
}
