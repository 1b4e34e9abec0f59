// CommandClient: one camelCase method per native command, built from the
// command table. Each method takes its command's arguments as positional
// parameters, in the order of the table's keys, and sends them unchanged as
// an object with those keys.
import { invoke as bridgeInvoke, type Invoke } from './bridge';
import { callCommand } from './call';
import { COMMANDS, type CommandName } from './command_table';
import { listenEvent, type Unsubscribe } from './events';

type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}` ? `${Head}${Capitalize<CamelCase<Tail>>}` : S;

// Methods whose name is not the camelCase of their command.
const RENAMED = {
  session_touch: 'touch',
  auth_lock: 'lock',
  auth_unlock: 'unlock',
  auth_login: 'login',
  auth_logout: 'logout',
  auth_login_choices: 'loginChoices',
  auth_sign_out_clinic: 'signOutClinic',
  auth_reset_owner_secret: 'resetOwnerSecret',
  auth_reset_owner_secret_account: 'resetOwnerSecretAccount',
} as const;

type MethodName<C extends CommandName> = C extends keyof typeof RENAMED ? (typeof RENAMED)[C] : CamelCase<C>;

// The result types are the owning screens' business; they name them at the call.
export type CommandMethod = <T = any>(...args: any[]) => Promise<T>;

export type CommandClient = { [C in CommandName as MethodName<C>]: CommandMethod } & {
  onJoinProgress<T = unknown>(handler: (payload: T) => void): Promise<Unsubscribe>;
};

export function methodNameOf(command: string): string {
  const renamed = (RENAMED as Record<string, string>)[command];
  return renamed ?? command.replace(/_([a-z0-9])/g, (_, letter: string) => letter.toUpperCase());
}

// A value that is absent or only blanks is sent as null; anything else untrimmed.
function blankToNull(value: unknown): unknown {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string' && value.trim() === '') return null;
  return value;
}

// Argument objects that differ from the plain rule (absent value → default).
const SPECIAL_ARGS: Partial<Record<CommandName, (args: unknown[]) => Record<string, unknown>>> = {
  patients_search: ([query, limit]) => ({ query, limit: limit ?? null }),
  plan_item_complete: ([itemId, visitId, doctorId, notes, acceptDraft]) => ({
    itemId,
    visitId,
    doctorId,
    notes,
    acceptDraft: acceptDraft ?? false,
  }),
  performed_undo: ([id, choice]) => ({ id, choice: choice ?? null }),
  // The e-mail and password go as typed (the native side trims the e-mail);
  // only the optional code and one-time code turn blank into null.
  join_cloud: ([email, password, recoveryCode, totp, deviceName, proceedLarge]) => ({
    email,
    password,
    recoveryCode: blankToNull(recoveryCode),
    totp: blankToNull(totp),
    deviceName,
    proceedLarge: proceedLarge ?? false,
  }),
};

function argumentObject(command: CommandName, keys: readonly string[], values: unknown[]): Record<string, unknown> {
  const special = SPECIAL_ARGS[command];
  if (special) return special(values);
  const args: Record<string, unknown> = {};
  keys.forEach((key, index) => {
    args[key] = values[index];
  });
  return args;
}

// Returns a client whose methods call `invoke` (the native bridge by default).
export function createCommandClient(invoke: Invoke = bridgeInvoke): CommandClient {
  const client: Record<string, unknown> = {};
  for (const [command, keys] of Object.entries(COMMANDS) as [CommandName, readonly string[]][]) {
    client[methodNameOf(command)] = (...values: unknown[]) =>
      callCommand(invoke, command, argumentObject(command, keys, values));
  }
  client.onJoinProgress = <T,>(handler: (payload: T) => void) =>
    listenEvent<T>('join-progress', (event) => handler(event.payload));
  return client as CommandClient;
}

// The page's one client, created when the script loads.
export const commands: CommandClient = createCommandClient((command, args) => bridgeInvoke(command, args));
