// What a Chromium profile seals with a key every copy of the browser knows.
// On a desktop without a keyring the browser seals cookies, saved logins and
// its encrypted session files as records "v10" (or "v11", the prefix it uses
// for a keyring's key) followed by AES-128-CBC ciphertext: the key is
// PBKDF2-HMAC-SHA1 of the password "peanuts" with the salt "saltysalt", one
// iteration, 16 bytes; the IV is sixteen spaces; the padding PKCS#7. The
// browser also tries the key of the empty password for either prefix, so
// both keys are tried here. A "v11" record sealed under a keyring's own
// random password cannot be opened without that keyring, which a test
// machine does not have.
//
// A record is found wherever it stands, whatever file holds it (session
// files, Cookies, Login Data, LevelDB and SQLite files read raw): every place
// the bytes read "v10" or "v11" is taken as a possible record, and what
// follows is decrypted; an end whose padding is whole tells a real record.
import { createCipheriv, createDecipheriv, pbkdf2Sync } from 'node:crypto';

const IV = Buffer.alloc(16, 0x20);
export const FIXED_KEYS = ['peanuts', ''].map((password) => pbkdf2Sync(password, 'saltysalt', 1, 16, 'sha1'));
const PREFIXES = ['v10', 'v11'].map((prefix) => Buffer.from(prefix, 'latin1'));
// The most of a record looked at: a page's title, address and state, a
// cookie or a login are far shorter.
const MOST_BYTES = 256 * 1024;

// Seals `text` as the browser does, under the first fixed key unless told.
export function sealRecord(text, { prefix = 'v10', key = FIXED_KEYS[0] } = {}) {
  const cipher = createCipheriv('aes-128-cbc', key, IV);
  return Buffer.concat([Buffer.from(prefix, 'latin1'), cipher.update(text), cipher.final()]);
}

// The length of `plain` once a whole PKCS#7 padding ending at `end` is taken
// off, or -1 when the bytes before `end` are no padding.
function unpadded(plain, end) {
  const pad = plain[end - 1];
  if (pad < 1 || pad > 16) return -1;
  for (let i = end - pad; i < end; i++) if (plain[i] !== pad) return -1;
  return end - pad;
}

// Every record sealed with a fixed key in `bytes`, as {offset, plain}. CBC
// decrypts each block from itself and the one before, so the bytes after a
// prefix are decrypted once and each block's end is tried as the record's;
// the last end with whole padding covers the record whatever follows it.
export function fixedKeyRecords(bytes) {
  const records = [];
  for (const prefix of PREFIXES) {
    for (let at = bytes.indexOf(prefix); at !== -1; at = bytes.indexOf(prefix, at + 1)) {
      const start = at + prefix.length;
      const length = Math.floor(Math.min(bytes.length - start, MOST_BYTES) / 16) * 16;
      if (length === 0) continue;
      for (const key of FIXED_KEYS) {
        const decipher = createDecipheriv('aes-128-cbc', key, IV);
        decipher.setAutoPadding(false);
        const plain = Buffer.concat([decipher.update(bytes.subarray(start, start + length)), decipher.final()]);
        for (let end = length; end >= 16; end -= 16) {
          const kept = unpadded(plain, end);
          if (kept >= 0) {
            records.push({ offset: at, plain: plain.subarray(0, kept) });
            break;
          }
        }
      }
    }
  }
  return records;
}

// The names of `values` that `bytes` holds, in the clear or inside a record
// sealed with a fixed key, each in UTF-8 or UTF-16, as "name" or
// "name (sealed at <offset>)".
export function heldValues(bytes, values) {
  const encoded = Object.entries(values).map(([name, value]) => [
    name,
    [Buffer.from(value, 'utf8'), Buffer.from(value, 'utf16le')],
  ]);
  const holds = (within, forms) => forms.some((form) => within.includes(form));
  const found = [];
  for (const [name, forms] of encoded) if (holds(bytes, forms)) found.push(name);
  for (const { offset, plain } of fixedKeyRecords(bytes)) {
    for (const [name, forms] of encoded) if (holds(plain, forms)) found.push(`${name} (sealed at ${offset})`);
  }
  return found;
}

// The positive control of a search through a profile's files: a cookie of
// the program's own origin, planted through the window's page, which the
// browser seals as it seals the rest of its records. Without it a browser
// that seals under a key the search lacks (a desktop keyring's) would let
// every search pass unread.
export const PROBE_COOKIE = 'quillora_walk_probe';

// Plants the cookie holding `value`, kept past the session so that the
// browser writes it to its profile.
export function plantProbe(page, value) {
  return page.evaluate(
    ([name, held]) => {
      document.cookie = `${name}=${held}; max-age=86400; path=/; samesite=strict`;
    },
    [PROBE_COOKIE, value],
  );
}

// What `files` ({path, bytes}, read once the browser has ended) tell of the
// planted cookie `value`: "opened" when the decoder opened a sealed record
// holding it; "keyring" when the cookie's row is there but only behind a
// "v11" record no fixed key opens (the keyring's own key); "clear" when the
// value stands unsealed; "absent" when the cookie was never written.
export function probeFound(files, value) {
  let found = 'absent';
  for (const { bytes } of files) {
    const held = heldValues(bytes, { probe: value });
    if (held.some((name) => name.startsWith('probe (sealed'))) return 'opened';
    if (held.includes('probe')) found = 'clear';
    else if (found === 'absent' && bytes.includes(Buffer.from(PROBE_COOKIE)) && bytes.includes(PREFIXES[1])) found = 'keyring';
  }
  return found;
}
