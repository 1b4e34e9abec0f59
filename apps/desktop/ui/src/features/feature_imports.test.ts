// @vitest-environment node
// No feature imports a feature that imports it back, directly or round a
// longer ring: a screen that shows another feature's parts sits above it, and
// what several features read lives with its owner below them or in shared/.
import { relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { relativeImports, sourceFiles } from '../test/import_scan';

const FEATURES = import.meta.dirname;

type Edges = Map<string, Map<string, string[]>>;

const featureOf = (path: string): string | null => {
  const inside = relative(FEATURES, path);
  return inside.startsWith('..') || !inside.includes('/') ? null : inside.split('/')[0];
};

// Feature to the features it imports, with the importing files as evidence.
function featureImports(): Edges {
  const edges: Edges = new Map();
  for (const file of sourceFiles(FEATURES)) {
    const from = featureOf(file);
    if (!from) continue;
    for (const { target } of relativeImports(file)) {
      const to = featureOf(target);
      if (!to || to === from) continue;
      const targets = edges.get(from) ?? new Map<string, string[]>();
      const files = targets.get(to) ?? [];
      if (!files.includes(relative(FEATURES, file))) files.push(relative(FEATURES, file));
      edges.set(from, targets.set(to, files));
    }
  }
  return edges;
}

// One ring of imports as the features on it, the first one repeated last, or
// null when there is none.
function importRing(edges: Edges): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (feature: string): string[] | null => {
    const at = path.indexOf(feature);
    if (at >= 0) return [...path.slice(at), feature];
    if (done.has(feature)) return null;
    path.push(feature);
    for (const next of edges.get(feature)?.keys() ?? []) {
      const ring = visit(next);
      if (ring) return ring;
    }
    path.pop();
    done.add(feature);
    return null;
  };
  for (const feature of edges.keys()) {
    const ring = visit(feature);
    if (ring) return ring;
  }
  return null;
}

const edgesOf = (pairs: [string, string][]): Edges => {
  const edges: Edges = new Map();
  for (const [from, to] of pairs) edges.set(from, (edges.get(from) ?? new Map()).set(to, []));
  return edges;
};

describe('imports between features', () => {
  it.each<[string, [string, string][], string[] | null]>([
    ['two features importing each other', [['a', 'b'], ['b', 'a']], ['a', 'b', 'a']],
    ['a longer ring behind a way out', [['a', 'x'], ['a', 'b'], ['b', 'c'], ['c', 'a']], ['a', 'b', 'c', 'a']],
    ['two ways to one feature', [['a', 'b'], ['a', 'c'], ['b', 'd'], ['c', 'd']], null],
  ])('finds a ring: %s', (_, pairs, ring) => {
    expect(importRing(edgesOf(pairs))).toEqual(ring);
  });

  it('the features form no ring of imports', () => {
    const edges = featureImports();
    // The scan must see imports at all, or the check below proves nothing.
    expect(edges.size).toBeGreaterThan(0);
    const ring = importRing(edges);
    const evidence = ring?.slice(1).map((to, i) => `${ring[i]} -> ${to}: ${edges.get(ring[i])?.get(to)?.join(', ')}`);
    expect(evidence ?? []).toEqual([]);
  });
});
