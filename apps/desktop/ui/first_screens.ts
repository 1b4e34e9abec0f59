// Draws the first screens into the build: once the bundle is written, the
// interface's own tree is rendered to markup (src/app/first_screen) and kept
// as `.vite/first_screens.json` beside the manifest, for the program to send
// in its entry page while the script that takes the screen over still loads.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { createServer, type Plugin } from 'vite';
import { styleForScreens } from './first_screen_style.ts';
import { FIRST_SCREEN_MARKS } from './src/app/first_screen/marks.ts';
import { languageSplit } from './language_split.ts';

export const FIRST_SCREENS_FILE = '.vite/first_screens.json';

// The style the drawn screens need of the sheets the entry page names, each
// screen drawn as the program sends it (a user in its list, the document's
// language and direction set), and the sheets it stands in for.
async function styleOfDrawnScreens(
  outDir: string,
  screens: Record<'sign-in' | 'setup', Record<'ar' | 'en', string>>,
): Promise<{ style: string; styled: string[] }> {
  const page = await readFile(join(outDir, 'index.html'), 'utf8');
  const files = [...page.matchAll(/<link rel="stylesheet"[^>]*href="\/([^"]+)"/g)].map(([, file]) => file);
  const sheets = await Promise.all(files.map((file) => readFile(join(outDir, file), 'utf8')));
  const documents = (['sign-in', 'setup'] as const).flatMap((gate) =>
    (['ar', 'en'] as const).map((language) => {
      const markup = screens[gate][language].replaceAll(
        FIRST_SCREEN_MARKS.choices,
        '<option value="owner">Owner (owner)</option>',
      );
      const direction = language === 'ar' ? 'rtl' : 'ltr';
      return `<!doctype html><html lang="${language}" dir="${direction}"><body><div id="root" data-drawn="${gate}">${markup}</div></body></html>`;
    }),
  );
  const { style, pruned } = styleForScreens(sheets, documents);
  return { style, styled: pruned.map((index) => `/${files[index]}`) };
}

export function firstScreens(): Plugin {
  let root = '';
  let outDir = '';
  return {
    name: 'quillora:first-screens',
    apply: 'build',
    configResolved(config) {
      root = config.root;
      outDir = resolve(config.root, config.build.outDir);
    },
    async closeBundle() {
      const server = await createServer({
        configFile: false,
        root,
        plugins: [languageSplit(), react()],
        server: { middlewareMode: true, hmr: false, ws: false },
        appType: 'custom',
        logLevel: 'error',
        optimizeDeps: { noDiscovery: true, include: [] },
      });
      try {
        const { drawFirstScreens } = await server.ssrLoadModule('/src/app/first_screen/draw_first_screens.tsx');
        const screens = (await drawFirstScreens()) as Record<'sign-in' | 'setup', Record<'ar' | 'en', string>>;
        const style = await styleOfDrawnScreens(outDir, screens);
        await mkdir(join(outDir, '.vite'), { recursive: true });
        await writeFile(join(outDir, FIRST_SCREENS_FILE), JSON.stringify({ ...screens, ...style }));
      } finally {
        await server.close();
      }
    },
  };
}
