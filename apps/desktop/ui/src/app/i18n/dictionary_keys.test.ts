// Every key used in code must have a text in both dictionaries, so a missing
// text shows up here rather than as a raw key on a screen.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SIDEBAR } from '../routes/sidebar';
import { ar, en } from './dictionaries';
import type { Dictionary } from './types';

const SRC = join(import.meta.dirname, '..', '..');
const ARABIC_PLURALS = ['zero', 'one', 'two', 'few', 'many', 'other'];
const ENGLISH_PLURALS = ['one', 'other'];

function leaves(dictionary: Dictionary, prefix = ''): Map<string, string> {
  const result = new Map<string, string>();
  for (const [name, value] of Object.entries(dictionary)) {
    if (typeof value === 'string') result.set(prefix + name, value);
    else for (const [key, text] of leaves(value, `${prefix}${name}.`)) result.set(key, text);
  }
  return result;
}

const enKeys = leaves(en);
const arKeys = leaves(ar);

function hasText(keys: Map<string, string>, key: string, plurals: string[]): boolean {
  return keys.has(key) || plurals.every((category) => keys.has(`${key}_${category}`));
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === 'test' ? [] : sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// Literal keys handed to t(...), or named as a `...Key` prop or field.
function keysUsedInCode(): Set<string> {
  const used = new Set<string>();
  const patterns = [/\bt\(\s*'([A-Za-z0-9_.]+)'/g, /\bt\(\s*\[\s*'([A-Za-z0-9_.]+)'/g, /\b\w*Key(?:=|:\s*)["']([A-Za-z0-9_.]+)["']/g, /\?\s*'([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+)'\s*:\s*'([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+)'/g, /'((?:errors|setup)\.[a-z_]+)'/g];
  for (const file of sourceFiles(SRC)) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of patterns) for (const match of text.matchAll(pattern)) for (const key of match.slice(1)) if (key) used.add(key);
  }
  for (const group of SIDEBAR) {
    if (group.headingKey) used.add(group.headingKey);
    for (const entry of group.entries) used.add(entry.labelKey);
  }
  return used;
}

describe('dictionaries', () => {
  const used = [...keysUsedInCode()].sort();

  it('finds the keys used in code', () => {
    expect(used).toContain('nav.home');
    expect(used).toContain('fatal.migration.restored');
  });

  it('hold a text in both languages for every key used in code', () => {
    const missing = used.filter((key) => !hasText(enKeys, key, ENGLISH_PLURALS) || !hasText(arKeys, key, ARABIC_PLURALS));
    expect(missing).toEqual([]);
  });

  it('hold the same keys in both languages, Arabic with all six plural forms', () => {
    const base = (key: string) => key.replace(/_(zero|one|two|few|many|other)$/, '');
    const enFamilies = new Set([...enKeys.keys()].filter((key) => key !== base(key)).map(base));
    const arFamilies = new Set([...arKeys.keys()].filter((key) => key !== base(key)).map(base));
    expect([...arFamilies].sort()).toEqual([...enFamilies].sort());
    for (const family of enFamilies) {
      expect(hasText(enKeys, family, ENGLISH_PLURALS), family).toBe(true);
      expect(hasText(arKeys, family, ARABIC_PLURALS), family).toBe(true);
    }
    const plain = (keys: Map<string, string>) => [...keys.keys()].filter((key) => key === base(key)).sort();
    expect(plain(arKeys)).toEqual(plain(enKeys));
  });

  it('use the same placeholders in both languages', () => {
    const names = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((match) => match[1]).sort();
    const differing = [...enKeys].filter(([key, text]) => {
      const other = arKeys.get(key);
      return other !== undefined && names(other).join() !== names(text).join();
    });
    expect(differing.map(([key]) => key)).toEqual([]);
  });
});
