// @vitest-environment node
// Which folder may import which. app/ composes the interface, and only the
// entry script (main.tsx) and the tests' own support reach into it. lib/ is
// the bottom layer: it imports nothing of the interface above it; shared/
// holds what several features use and imports none of them. pages/
// assemble features' panels for a route, so features, shared/ and lib/, which
// sit below them, never import a page. A feature shows other features and the
// pages only what its index.ts exports. Test files may reach further to set a
// screen up, so only the shipped source is held to this.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { relativeImports, sourceFiles } from '../test/import_scan';

interface Findings {
  faults: string[];
  // Import lines from one feature's files into another feature's folder.
  crossFeatureLines: number;
}

// The first folder under src/ and, inside features/, the feature itself.
function placeOf(src: string, path: string): { top: string; feature: string | null } {
  const parts = relative(src, path).split('/');
  if (parts[0].startsWith('..')) return { top: '..', feature: null };
  return {
    top: parts.length > 1 ? parts[0] : '',
    feature: parts[0] === 'features' && parts.length > 2 ? parts[1] : null,
  };
}

function importFindings(src: string): Findings {
  const faults: string[] = [];
  let crossFeatureLines = 0;
  const files = sourceFiles(src).filter((file) => placeOf(src, file).top !== 'test');
  for (const file of files) {
    const from = placeOf(src, file);
    const where = (line: number) => `${relative(src, file)}:${line}`;
    for (const { spec, target, line } of relativeImports(file)) {
      const to = placeOf(src, target);
      if (to.top === 'app' && from.top !== 'app' && relative(src, file) !== 'main.tsx') {
        faults.push(`${where(line)} imports app/ (${spec})`);
      }
      if (to.top === 'pages' && ['features', 'shared', 'lib'].includes(from.top)) {
        faults.push(`${where(line)} imports a page (${spec})`);
      }
      if (from.top === 'lib' && ['features', 'shared'].includes(to.top)) {
        faults.push(`${where(line)} imports ${to.top}/ from lib/ (${spec})`);
      }
      if (from.top === 'shared' && to.top === 'features') {
        faults.push(`${where(line)} imports a feature from shared/ (${spec})`);
      }
      if (to.feature && to.feature !== from.feature && (from.feature || from.top === 'pages')) {
        if (from.feature) crossFeatureLines += 1;
        if (target !== join(src, 'features', to.feature, 'index.ts'))
          faults.push(`${where(line)} imports inside ${to.feature} instead of its index.ts (${spec})`);
      }
    }
  }
  return { faults, crossFeatureLines };
}

// Files that import each other round a circle, each circle once as the files
// it passes through (sorted): a module loads before a file it needs.
function importCycles(src: string): string[][] {
  const files = sourceFiles(src).filter((file) => placeOf(src, file).top !== 'test');
  const edges = new Map(files.map((file) => [file, relativeImports(file).map((found) => found.target)]));
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const cycles: string[][] = [];
  // Tarjan's strongly connected components: each of more than one file is a circle.
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    for (const next of edges.get(file) ?? []) {
      if (!edges.has(next)) continue;
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (stack.includes(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const circle: string[] = [];
    let taken: string;
    do {
      taken = stack.pop()!;
      circle.push(relative(src, taken));
    } while (taken !== file);
    if (circle.length > 1) cycles.push(circle.sort());
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return cycles;
}

describe('import rules', () => {
  // Every tree a case made: a case may make more than one.
  const trees: string[] = [];
  afterEach(() => {
    for (const tree of trees.splice(0)) rmSync(tree, { recursive: true, force: true });
  });

  // A small source tree: the given files, each holding the given text.
  const srcOf = (files: Record<string, string>): string => {
    const tree = mkdtempSync(join(tmpdir(), 'import-rules-'));
    trees.push(tree);
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(tree, path)), { recursive: true });
      writeFileSync(join(tree, path), text);
    }
    return tree;
  };

  // Every rule kept: app composes, a page takes a feature through its index,
  // and a feature reads lib/, shared/ and another feature's index.
  const KEPT: Record<string, string> = {
    'main.tsx': "import { App } from './app/App';",
    'app/App.tsx': "export const App = () => import('../pages/Home');",
    'pages/Home.tsx': "import { Card } from '../features/a';",
    'lib/client.ts': 'export const call = 1;',
    'shared/money.ts': "import { call } from '../lib/client';",
    'features/a/index.ts': "export { Card } from './Card';",
    'features/a/Card.tsx':
      "import { Badge } from '../b';\nimport { call } from '../../lib/client';\nexport const Card = 1;",
    'features/b/index.ts': "export { Badge } from './Badge';",
    'features/b/Badge.tsx': "import { money } from '../../shared/money';\nexport const Badge = 1;",
    'features/b/Badge.test.tsx': "import { App } from '../../app/App';\nimport { Home } from '../../pages/Home';",
    'test/render.tsx': "import { App } from '../app/App';",
  };

  it('finds nothing in a tree that keeps every rule, and counts the imports between features', () => {
    expect(importFindings(srcOf(KEPT))).toEqual({ faults: [], crossFeatureLines: 1 });
  });

  it.each<[string, string, string, string]>([
    [
      'a feature importing app/',
      'features/b/Badge.tsx',
      "import { App } from '../../app/App';",
      'features/b/Badge.tsx:1 imports app/ (../../app/App)',
    ],
    [
      'shared/ importing app/',
      'shared/money.ts',
      "export { App } from '../app/App';",
      'shared/money.ts:1 imports app/ (../app/App)',
    ],
    [
      'lib/ loading app/ lazily',
      'lib/client.ts',
      "const router = () => import(/* preload */ '../app/App');",
      'lib/client.ts:1 imports app/ (../app/App)',
    ],
    ['a page importing app/', 'pages/Home.tsx', "import '../app/App';", 'pages/Home.tsx:1 imports app/ (../app/App)'],
    [
      'lib/ importing a feature',
      'lib/client.ts',
      "import { Card } from '../features/a';",
      'lib/client.ts:1 imports features/ from lib/ (../features/a)',
    ],
    [
      'lib/ importing shared/',
      'lib/client.ts',
      "import type { money } from '../shared/money';",
      'lib/client.ts:1 imports shared/ from lib/ (../shared/money)',
    ],
    [
      'shared/ importing a feature',
      'shared/money.ts',
      "import { Badge } from '../features/b';",
      'shared/money.ts:1 imports a feature from shared/ (../features/b)',
    ],
    [
      'a feature importing a page',
      'features/a/Card.tsx',
      "import { Home } from '../../pages/Home';",
      'features/a/Card.tsx:1 imports a page (../../pages/Home)',
    ],
    [
      'shared/ importing a page',
      'shared/money.ts',
      "import { Home } from '../pages/Home';",
      'shared/money.ts:1 imports a page (../pages/Home)',
    ],
    [
      'a feature reaching past an index',
      'features/a/Card.tsx',
      "import { Badge } from '../b/Badge';",
      'features/a/Card.tsx:1 imports inside b instead of its index.ts (../b/Badge)',
    ],
    [
      'a page reaching past an index',
      'pages/Home.tsx',
      "import { Card } from '../features/a/Card';",
      'pages/Home.tsx:1 imports inside a instead of its index.ts (../features/a/Card)',
    ],
  ])('reports %s', (_, file, planted, fault) => {
    const findings = importFindings(srcOf({ ...KEPT, [file]: `${planted}\n${KEPT[file]}` }));
    expect(findings.faults).toEqual([fault]);
  });

  it('find a circle of imports, types alone included', () => {
    const circle = {
      ...KEPT,
      'features/a/queries.ts': "import type { Detail } from './Dialog';\nexport const q = 1;",
      'features/a/Dialog.tsx': "import { q } from './queries';\nexport interface Detail {}",
    };
    expect(importCycles(srcOf(circle))).toEqual([['features/a/Dialog.tsx', 'features/a/queries.ts']]);
    expect(importCycles(srcOf(KEPT))).toEqual([]);
  });

  it('hold in the interface', () => {
    expect(importCycles(join(import.meta.dirname, '..'))).toEqual([]);
    const { faults, crossFeatureLines } = importFindings(join(import.meta.dirname, '..'));
    expect(faults, `${crossFeatureLines} import lines cross between features`).toEqual([]);
  });
});
