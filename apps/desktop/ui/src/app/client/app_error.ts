// The one error class of the interface: every failed command reaches its
// caller as an AppError with a native code (or "internal") and a message.

export class AppError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'AppError';
    this.code = code;
  }
}

// Returns the AppError for any rejection value: the value itself when it is
// one, the code and message of a native error reply, else "internal" with the
// failure's own text (the bridge rejects its own failures with plain text).
export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (typeof value === 'object' && value !== null && 'code' in value && 'message' in value) {
    const reply = value as { code: unknown; message: unknown };
    return new AppError(String(reply.code), String(reply.message));
  }
  if (value instanceof Error) return new AppError('internal', value.message);
  return new AppError('internal', String(value));
}
