// Moves the entry page's font preloads to the end of its head, after the
// script and the style sheets the build puts there. The browser holds the
// first layout for font preloads of the head only (briefly), and a layout
// made before the faces are in looks up the system's fallback fonts for
// every size and weight, which costs more than the wait; after the script
// and the style sheets, they are still asked for after those, which the
// page needs first.
import type { Plugin } from 'vite';

const FONT_PRELOAD = /[ \t]*<link rel="preload" as="font"[^>]*>\n?/g;

export function moveFontPreloadsToHead(html: string): string {
  const preloads = html.match(FONT_PRELOAD);
  const head = html.indexOf('</head>');
  if (!preloads || head < 0 || html.indexOf(preloads[0]) < head) return html;
  const without = html.replace(FONT_PRELOAD, '');
  const at = without.indexOf('</head>');
  const lines = preloads.map((line) => `    ${line.trim()}\n`).join('');
  return `${without.slice(0, at).trimEnd()}\n${lines}  ${without.slice(at)}`;
}

export function headFontPreloads(): Plugin {
  return {
    name: 'quillora:head-font-preloads',
    apply: 'build',
    transformIndexHtml: { order: 'post', handler: moveFontPreloadsToHead },
  };
}
