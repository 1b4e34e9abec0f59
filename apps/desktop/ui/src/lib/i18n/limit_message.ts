// A refusal of a text longer than its limit names the limit. A form's check
// carries it in its message after the key ("errors.too_long|80"); the
// program's refusal carries it as its `limit` member beside its code. Either way the text receives
// it as `count`, so that its words agree with the number and the number is
// written in the clinic's digits.
import type { TFunction } from 'i18next';

const LIMIT_MARK = '|';

// The message of a form check refusing a text of more than `limit` characters.
export function withLimit(key: string, limit: number): string {
  return `${key}${LIMIT_MARK}${limit}`;
}

// The text of a form check's message: its key's text with the limit it
// names, else the message itself when the key has no text.
export function messageText(t: TFunction, message: string): string {
  const mark = message.indexOf(LIMIT_MARK);
  if (mark < 0) return t(message, { defaultValue: message });
  const key = message.slice(0, mark);
  return t(key, { count: Number(message.slice(mark + 1)), defaultValue: key });
}

// The limit a refusal of the program names beside its code (its `limit`
// member), when it names one.
export function limitOf(details: Readonly<Record<string, unknown>>): number | undefined {
  const limit = details.limit;
  return typeof limit === 'number' && Number.isInteger(limit) && limit >= 0 ? limit : undefined;
}
