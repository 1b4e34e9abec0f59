// Every key used in code must have a text in both dictionaries, so a missing
// text shows up here rather than as a raw key on a screen.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SIDEBAR } from '../../app/routes/sidebar';
import { assemble } from './assemble';
import { ar, en } from '../../app/i18n/dictionaries';
import { startParts } from '../../app/i18n/start_texts';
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
function keysUsedInCode(files: string[] = sourceFiles(SRC)): Set<string> {
  const used = new Set<string>();
  const patterns = [
    /\bt\(\s*'([A-Za-z0-9_.]+)'/g,
    /\bt\(\s*\[\s*'([A-Za-z0-9_.]+)'/g,
    /\b\w*Key(?:=|:\s*)["']([A-Za-z0-9_.]+)["']/g,
    /\?\s*'([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+)'\s*:\s*'([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+)'/g,
    /'((?:errors|setup)\.[a-z_]+)'/g,
  ];
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of patterns)
      for (const match of text.matchAll(pattern)) for (const key of match.slice(1)) if (key) used.add(key);
  }
  return used;
}

function keysOfEverySource(): Set<string> {
  const used = keysUsedInCode();
  for (const group of SIDEBAR) {
    if (group.headingKey) used.add(group.headingKey);
    for (const entry of group.entries) used.add(entry.labelKey);
  }
  return used;
}

// The source files of the page's first script and of what it fetches later
// by itself: every import from main.tsx, except the screens fetched with all
// texts (lazyWithTexts).
function firstScreenFiles(): string[] {
  const found = new Set<string>();
  const pending = [join(SRC, 'main.tsx')];
  while (pending.length > 0) {
    const file = pending.pop()!;
    if (found.has(file)) continue;
    found.add(file);
    // A lazy screen brings its texts with it, and code fetched ahead while
    // the sign-in form waits (`import(/* preload */ …)`) draws nothing.
    const text = readFileSync(file, 'utf8')
      .replace(/lazyWithTexts\(\s*\(\)\s*=>\s*import\(\s*'[^']+'\s*\)/g, '')
      .replace(/import\(\s*\/\* preload \*\/\s*'[^']+'\s*\)/g, '');
    for (const match of text.matchAll(/(?:\bfrom\s+|\bimport\s*\(?\s*)'(\.[^']+)'/g)) {
      const base = resolve(dirname(file), match[1]);
      const target = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')].find(
        (path) => /\.tsx?$/.test(path) && existsFile(path),
      );
      if (target) pending.push(target);
    }
  }
  return [...found];
}

function existsFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

describe('dictionaries', () => {
  const used = [...keysOfEverySource()].sort();

  it('finds the keys used in code', () => {
    expect(used).toContain('nav.home');
    expect(used).toContain('fatal.migration.restored');
  });

  it('hold a text in both languages for every key used in code', () => {
    const missing = used.filter(
      (key) => !hasText(enKeys, key, ENGLISH_PLURALS) || !hasText(arKeys, key, ARABIC_PLURALS),
    );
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

describe('the texts of the screens before sign-in', () => {
  const files = firstScreenFiles().map((file) => file.slice(SRC.length + 1));

  it('are found from the page entry, without the screens past sign-in', () => {
    expect(files).toContain('features/auth/SignInScreen.tsx');
    expect(files).toContain('features/auth/LockScreen.tsx');
    expect(files).not.toContain('app/routes/AppLayout.tsx');
    expect(files).not.toContain('features/auth/SetupWizard.tsx');
    expect(files).not.toContain('features/auth/OwnerResetDialog.tsx');
  });

  it('come with the first script: every key they use is in the start parts', () => {
    const startEn = leaves(assemble(startParts, 'en'));
    const startAr = leaves(assemble(startParts, 'ar'));
    const used = [...keysUsedInCode(firstScreenFiles())].sort();
    const missing = used.filter(
      (key) => !hasText(startEn, key, ENGLISH_PLURALS) || !hasText(startAr, key, ARABIC_PLURALS),
    );
    expect(missing).toEqual([]);
  });
});
