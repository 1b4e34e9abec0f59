import { describe, expect, it } from 'vitest';
import { edgesOf } from './scroll_cues';

// A row 300 wide showing 200: which edges have more past them.
describe('edges of a row that scrolls sideways', () => {
  it.each([
    ['at its start', 0, { start: false, end: true }],
    ['midway', 50, { start: true, end: true }],
    ['at its end', 100, { start: true, end: false }],
    // A right-to-left row scrolls to negative offsets.
    ['right to left, at its start', 0, { start: false, end: true }],
    ['right to left, at its end', -100, { start: true, end: false }],
    ['within a pixel of its end', 99.5, { start: true, end: false }],
  ] as const)('%s', (_, scrollLeft, edges) => {
    expect(edgesOf({ scrollWidth: 300, clientWidth: 200, scrollLeft })).toEqual(edges);
  });

  it('has no edges when the whole row shows', () => {
    expect(edgesOf({ scrollWidth: 200, clientWidth: 200, scrollLeft: 0 })).toEqual({ start: false, end: false });
  });
});
