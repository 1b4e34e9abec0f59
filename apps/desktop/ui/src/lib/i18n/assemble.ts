// Joins dictionary parts into one dictionary per language; a key written by
// two parts is a mistake and stops the page at once.
import type { Dictionary, DictionaryPart, Language } from './types';

function mergeInto(target: Dictionary, source: Dictionary, path: string): void {
  for (const [name, value] of Object.entries(source)) {
    const existing = target[name];
    if (typeof value === 'string') {
      if (existing !== undefined) throw new Error(`dictionary key defined twice: ${path}${name}`);
      target[name] = value;
    } else {
      if (typeof existing === 'string') throw new Error(`dictionary key defined twice: ${path}${name}`);
      const child: Dictionary = existing ?? {};
      target[name] = child;
      mergeInto(child, value, `${path}${name}.`);
    }
  }
}

export function assemble(parts: DictionaryPart[], language: Language): Dictionary {
  const result: Dictionary = {};
  for (const part of parts) mergeInto(result, part[language], '');
  return result;
}
