// The one error class of the interface: every failed command reaches its
// caller as an AppError with a native code (or "internal") and a message, and
// the reply's further members, if any (how far a command got).

export class AppError extends Error {
  readonly code: string;
  readonly details: Readonly<Record<string, unknown>>;

  constructor(code: string, message: string, details: Record<string, unknown> = {}) {
    super(message);
    this.name = 'AppError';
    this.code = code;
    this.details = details;
  }
}

// Returns the AppError for any rejection value: the value itself when it is
// one, the code and message of a native error reply, else "internal" with the
// failure's own text (the bridge rejects its own failures with plain text).
export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (typeof value === 'object' && value !== null && 'code' in value && 'message' in value) {
    const { code, message, ...details } = value as { code: unknown; message: unknown } & Record<string, unknown>;
    return new AppError(String(code), String(message), details);
  }
  if (value instanceof Error) return new AppError('internal', value.message);
  return new AppError('internal', String(value));
}
