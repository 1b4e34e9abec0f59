// The one wrapper behind every command method: no retry, no time limit, no
// queue; a failure becomes an AppError, and the session codes are signalled
// before the caller sees the rejection.
import { toAppError } from './app_error';
import type { Invoke } from './bridge';
import { isSessionFailureCode, signalSessionFailure } from './session_signal';

// Resolves with the command's result unchanged or rejects with an AppError.
export async function callCommand(
  invoke: Invoke,
  command: string,
  args: Record<string, unknown>,
): Promise<unknown> {
  try {
    return await invoke(command, args);
  } catch (rejection) {
    const error = toAppError(rejection);
    if (isSessionFailureCode(error.code)) signalSessionFailure(error.code);
    throw error;
  }
}
