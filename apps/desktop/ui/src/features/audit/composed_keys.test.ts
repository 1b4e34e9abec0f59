// The audit log and the trash build the keys of actions and tables from the
// stored codes, so the dictionary check of literal keys cannot see them. The
// codes come from the list the native side holds to its own (its registry of
// audited tables, the operations the log admits, the kinds of whole
// operations), so a table added there needs its names here.
import { describe, expect, it } from 'vitest';
import { ar, en } from '../../app/i18n/dictionaries';
import type { Dictionary } from '../../lib/i18n/types';
import { AUDIT_AREAS } from './AuditScreen';
import { CODE_KEYS, SETTING_NAME_KEYS, SETTING_VALUE_KEYS } from './audit_words';
import nativeCodes from './native_codes.json';

const text = (dictionary: Dictionary, key: string) =>
  key
    .split('.')
    .reduce<Dictionary | string | undefined>(
      (node, part) => (typeof node === 'object' ? node[part] : undefined),
      dictionary,
    );

const OPS: [string, string][] = [
  ['insert', 'Created'],
  ['update', 'Changed'],
  ['delete', 'Deleted'],
  ['restore', 'Restored'],
  ['conflict_lost', 'Sync conflict (lost value)'],
  ['merge', 'Merged'],
  ['import', 'Imported'],
];

const named = (key: string) => [text(en, key), text(ar, key)];

describe('composed keys', () => {
  it.each(OPS)('audit.ops.%s reads "%s"', (op, english) => {
    expect(text(en, `audit.ops.${op}`)).toBe(english);
  });

  it.each([
    ...nativeCodes.tables.map((code) => ['tables', code]),
    ...AUDIT_AREAS.map((code) => ['tables', code]),
    ['tables', 'audit_log'],
    ...nativeCodes.ops.map((code) => ['audit.ops', code]),
    ...nativeCodes.kinds.map((code) => ['audit.kinds', code]),
  ])('%s.%s has a text in both languages', (group, code) => {
    const [english, arabic] = named(`${group}.${code}`);
    expect(typeof english).toBe('string');
    expect(typeof arabic).toBe('string');
    expect(arabic).not.toBe(english);
  });

  // The words of stored codes and settings are keys of other screens' texts.
  const wordKeys = [
    ...Object.values(CODE_KEYS).flatMap((columns) => Object.values(columns).flatMap((codes) => Object.values(codes))),
    ...Object.values(SETTING_NAME_KEYS),
    ...Object.values(SETTING_VALUE_KEYS).flatMap((codes) => Object.values(codes)),
  ];
  it.each([...new Set(wordKeys)])('the word %s has a text in both languages', (key) => {
    const [english, arabic] = named(key);
    expect(typeof english).toBe('string');
    expect(typeof arabic).toBe('string');
  });
});
