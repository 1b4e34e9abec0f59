// The placeholders a template's texts name that the template does not know:
// a misspelt {patient_nam} is sent as typed, so the form says so before saving.
const PLACEHOLDER = /\{([^{}\s]+)\}/g;

// Each unknown {name} of `texts`, once, in the order it first appears.
export function unknownPlaceholders(texts: readonly (string | null | undefined)[], known: readonly string[]): string[] {
  const unknown: string[] = [];
  for (const text of texts) {
    for (const match of (text ?? '').matchAll(PLACEHOLDER)) {
      const written = `{${match[1]}}`;
      if (!known.includes(match[1]) && !unknown.includes(written)) unknown.push(written);
    }
  }
  return unknown;
}
