// Draws the first screens into the build: once the bundle is written, the
// interface's own tree is rendered to markup (src/app/first_screen) and kept
// as `.vite/first_screens.json` beside the manifest, for the program to send
// in its entry page while the script that takes the screen over still loads.
import { mkdir, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { createServer, type Plugin } from 'vite';
import { languageSplit } from './language_split.ts';

export const FIRST_SCREENS_FILE = '.vite/first_screens.json';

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
        const screens: unknown = await drawFirstScreens();
        await mkdir(join(outDir, '.vite'), { recursive: true });
        await writeFile(join(outDir, FIRST_SCREENS_FILE), JSON.stringify(screens));
      } finally {
        await server.close();
      }
    },
  };
}
