// Loads the interface's guide data for the build's scripts: the module is
// TypeScript without imports, so stripping its types is enough.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { transformWithOxc } from 'vite';

export const GUIDE_SOURCE = join(dirname(fileURLToPath(import.meta.url)), '../src/features/support/help_guide.ts');

export async function loadGuides() {
  const source = await readFile(GUIDE_SOURCE, 'utf8');
  const { code } = await transformWithOxc(source, GUIDE_SOURCE, { lang: 'ts' });
  const work = await mkdtemp(join(tmpdir(), 'quillora-guides-'));
  try {
    const file = join(work, 'help_guide.mjs');
    await writeFile(file, code);
    return (await import(pathToFileURL(file).href)).HELP_GUIDES;
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}
