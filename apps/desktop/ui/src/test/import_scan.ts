// The relative imports of the interface's source files, read from the text
// alone, for the tests that hold which folder may import which.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

// Static imports, re-exports, side-effect imports and lazy imports alike (a
// lazy one may carry a comment before its path).
const IMPORT = /\bfrom\s*['"]([^'"]+)['"]|\bimport\s*\(\s*(?:\/\*[^*]*\*\/\s*)?['"]([^'"]+)['"]\s*\)|\bimport\s+['"]([^'"]+)['"]/g;

// The source files under a folder, tests left out.
export function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

export interface RelativeImport {
  // As written in the file.
  spec: string;
  // The file it names (a folder's index for a folder), or the path as
  // written when no such file is there.
  target: string;
  line: number;
}

export function relativeImports(file: string): RelativeImport[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(IMPORT)].flatMap((match) => {
    const spec = match[1] ?? match[2] ?? match[3];
    if (!spec.startsWith('.')) return [];
    const line = text.slice(0, match.index).split('\n').length;
    const path = resolve(dirname(file), spec);
    return [{ spec, target: importedFile(path) ?? path, line }];
  });
}

// The file an import names: itself, with an extension, or a folder's index.
export function importedFile(target: string): string | null {
  for (const path of [target, `${target}.ts`, `${target}.tsx`, join(target, 'index.ts'), join(target, 'index.tsx')]) {
    try {
      if (statSync(path).isFile()) return path;
    } catch {
      // Not this one.
    }
  }
  return null;
}
