// One language of the texts past sign-in per chunk. A texts module keeps each
// text beside its translation, while the page needs only the language it
// shows: `src/app/i18n/dictionary_<language>.ts` reaches the dictionaries
// through copies of their modules marked with that language, and in each
// marked copy the other language's side of every part is left empty. The
// sources stay as they are, and the tests read them whole.
import { readFile } from 'node:fs/promises';
import { parseAst, type Plugin } from 'vite';

const LANGUAGES = ['ar', 'en'] as const;
type Language = (typeof LANGUAGES)[number];

const ENTRY = /\/src\/app\/i18n\/dictionary_(ar|en)\.ts$/;
const MARK = /\?language=(ar|en)$/;
// Modules the entry script loads anyway: shared, never copied.
const SHARED = /\/src\/(lib\/i18n\/(assemble|types)|app\/i18n\/start_texts)\.ts$/;

interface Node {
  type: string;
  start: number;
  end: number;
  [member: string]: unknown;
}

function isPartDeclarator(declarator: Node): boolean {
  const annotation = (declarator.id as { typeAnnotation?: { typeAnnotation?: Node } }).typeAnnotation?.typeAnnotation;
  const name = (annotation?.typeName as { name?: string } | undefined)?.name;
  return name === 'DictionaryPart' && (declarator.init as Node | null)?.type === 'ObjectExpression';
}

// The module's source with every `DictionaryPart` holding `language` alone;
// a module without a part is a mistake in what the dictionaries import.
export function keepLanguage(code: string, language: Language, id: string): string {
  const cuts: Node[] = [];
  for (const statement of parseAst(code, { lang: 'ts' }).body as unknown as Node[]) {
    const declaration =
      statement.type === 'ExportNamedDeclaration' ? (statement.declaration as Node | null) : statement;
    if (declaration?.type !== 'VariableDeclaration') continue;
    for (const declarator of declaration.declarations as Node[]) {
      if (!isPartDeclarator(declarator)) continue;
      for (const property of (declarator.init as { properties: Node[] }).properties) {
        const key = (property.key as { name?: string } | undefined)?.name;
        if (property.type === 'Property' && key !== language && LANGUAGES.includes(key as Language))
          cuts.push(property.value as Node);
      }
    }
  }
  if (cuts.length === 0) throw new Error(`${id}: reached from the dictionaries but holds no DictionaryPart`);
  let out = code;
  for (const cut of cuts.sort((a, b) => b.start - a.start)) {
    const side = out.slice(cut.start, cut.end);
    if (cut.type !== 'ObjectExpression' || !side.startsWith('{') || !side.endsWith('}'))
      throw new Error(`${id}: a part's language is not written as an object`);
    out = `${out.slice(0, cut.start)}{}${out.slice(cut.end)}`;
  }
  return out;
}

export function languageSplit(): Plugin {
  return {
    name: 'quillora:language-split',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (!importer || !source.startsWith('.')) return null;
      const language = MARK.exec(importer)?.[1] ?? ENTRY.exec(importer)?.[1];
      if (!language) return null;
      const resolved = await this.resolve(source, importer.replace(MARK, ''), { ...options, skipSelf: true });
      if (!resolved || resolved.external || SHARED.test(resolved.id) || !resolved.id.endsWith('.ts')) return resolved;
      return { ...resolved, id: `${resolved.id}?language=${language}` };
    },
    load(id) {
      // A marked copy reads the file itself; the query is only its mark.
      if (!MARK.test(id)) return null;
      return readFile(id.replace(MARK, ''), 'utf8');
    },
    transform(code, id) {
      const language = MARK.exec(id)?.[1] as Language | undefined;
      if (!language || id.endsWith('/src/app/i18n/dictionaries.ts?language=' + language)) return null;
      return { code: keepLanguage(code, language, id), map: null };
    },
  };
}
