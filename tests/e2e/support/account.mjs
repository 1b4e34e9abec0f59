// The owner's cloud-account dialog as a test fills it, switching the page to
// English, signing a user in to the running program, and the codes of an
// authenticator app.
import { createHmac } from 'node:crypto';
import { bound, ok, until } from './clinic.mjs';

// The account form's fields, by what they hold (inside the account's own
// part: the dialog around it may ask for another e-mail or password).
const ACCOUNT_FIELDS = { email: 'input[type="email"]', password: 'input[type="password"]', code: 'input[inputmode="numeric"]' };
export const accountField = (dialog, name) => dialog.locator('[data-account-fields]').locator(ACCOUNT_FIELDS[name]);

// Signs `username` in through the command and reloads the page onto the session.
export async function signInAs(run, username, secret) {
  await ok(run, 'auth_login', { username, secret });
  await run.page.reload();
}

// The language switch in the sidebar's foot menu.
export async function toEnglish(page) {
  await page.getByTestId('sidebar').locator('[aria-haspopup="menu"]').click();
  await page.getByRole('menuitem', { name: 'English', exact: true }).click();
}

// Confirms the open account dialog with `confirm` while the stand-in holds the
// next request of `delayTarget` back: the button shows it is working, then
// the dialog closes (a dialog that opens with the answer may follow it).
export async function confirmBusy(page, standin, confirm, delayTarget) {
  const button = page.getByRole('dialog').getByRole('button', { name: confirm, exact: true });
  const dialog = page.getByRole('dialog').filter({ has: button });
  await standin.fault(delayTarget, 'delay', { ms: 600 });
  await button.click();
  await until(async () => (await button.getAttribute('aria-busy')) === 'true' || (await dialog.count()) === 0, 'the button did not show it was working');
  await dialog.waitFor({ state: 'detached', timeout: bound(20_000) });
}

// The time-based code of an authenticator app for the base32 `secret`.
// The service takes each step's code once: a code not handed out before,
// the next step's when this one's was (still inside the service's window),
// waiting for the clock when even that one was.
const usedSteps = new Map();
export async function freshAuthenticatorCode(secret) {
  const stepOf = () => Math.floor(Date.now() / 30_000);
  const step = Math.max(stepOf(), (usedSteps.get(secret) ?? -Infinity) + 1);
  while (step > stepOf() + 1) await new Promise((resolve) => setTimeout(resolve, 200));
  usedSteps.set(secret, step);
  return authenticatorCode(secret, step * 30_000);
}

export function authenticatorCode(secret, now = Date.now()) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const bits = [...secret.replace(/[\s=]/g, '').toUpperCase()].map((c) => alphabet.indexOf(c).toString(2).padStart(5, '0')).join('');
  const key = Buffer.from(bits.match(/.{8}/g).map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(now / 30_000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1] & 15;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}
