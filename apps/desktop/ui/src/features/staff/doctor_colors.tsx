// The doctors' calendar colours: the ten swatches, the first one free for a
// new doctor, and the dot that shows a colour. A colour comes from sync in
// any form, so it reaches the page only as a checked style value.
export const SWATCHES = [
  '#1f5f8b',
  '#2e7d32',
  '#8e24aa',
  '#c2410c',
  '#0f766e',
  '#b91c1c',
  '#4338ca',
  '#a16207',
  '#0369a1',
  '#be185d',
] as const;

const COLOR = /^#[0-9a-fA-F]{6}$/;

export function firstFreeSwatch(used: readonly string[]): string {
  const taken = new Set(used.map((color) => color.toLowerCase()));
  return SWATCHES.find((swatch) => !taken.has(swatch)) ?? SWATCHES[0];
}

export function ColorDot({ color }: { color: string }) {
  const safe = COLOR.test(color) ? color : '#94a3b8';
  return <span aria-hidden className="inline-block size-3 shrink-0 rounded-full" style={{ backgroundColor: safe }} />;
}
