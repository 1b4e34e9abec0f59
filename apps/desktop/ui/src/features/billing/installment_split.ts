// The equal split of a schedule, as the command makes it: each part the total
// divided by the count, rounded down, the rest on the last part.
export function equalParts(totalPt: number, count: number): number[] {
  const base = Math.floor(totalPt / count);
  return Array.from({ length: count }, (_, index) => (index === count - 1 ? totalPt - base * (count - 1) : base));
}
