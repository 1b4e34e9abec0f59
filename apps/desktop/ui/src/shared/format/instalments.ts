// An equal split of a total into `count` instalments; the last one also
// takes the remainder (1000 in 3 gives 333, 333, 334).
export function splitInstalments(total: number, count: number): number[] {
  if (count < 1 || total <= 0) return [];
  const share = Math.floor(total / count);
  const parts = Array.from({ length: count }, () => share);
  parts[count - 1] += total - share * count;
  return parts;
}
