// A file's size as the screens write it.

const KIB = 1024;
const MIB = 1024 * KIB;

// Bytes under a kilobyte (a small file is never "0 KB"), whole kilobytes
// under a megabyte, then megabytes to one decimal; in Latin digits whatever
// the clinic's digits.
export function sizeText(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${Math.min(1023, Math.round(bytes / KIB))} KB`;
  return `${Number((bytes / MIB).toFixed(1))} MB`;
}
