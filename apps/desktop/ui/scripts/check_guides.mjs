// Checks that each PDF guide is titled with its guide's title (as pdfinfo
// reads it) and that its text, as pdftotext reads it, holds every section
// title of its language. pdftotext gives Arabic ligatures in visual
// order, so an Arabic title counts when a line holds the same letters.
// Usage: node scripts/check_guides.mjs <folder of the guides>
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { loadGuides } from './guide_data.mjs';

const folder = process.argv[2];
const letters = (text) => [...text.replace(/[\s\u200e\u200f\u202a-\u202e\u0640\u064b-\u0652]/gu, '')].sort().join('');

const guides = await loadGuides();
let missing = 0;
for (const language of ['en', 'ar']) {
  const guide = guides[language];
  const file = join(folder, `Quillora-Guide-${language}.pdf`);
  const info = execFileSync('pdfinfo', ['-enc', 'UTF-8', file], { encoding: 'utf8' });
  const title = /^Title:\s*(.*)$/m.exec(info)?.[1]?.trim() ?? '';
  if (title !== guide.title) {
    console.error(`Quillora-Guide-${language}.pdf is titled "${title}" instead of "${guide.title}"`);
    missing += 1;
  }
  const text = execFileSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
  const lines = new Set(text.split('\n').map(letters));
  for (const audience of Object.values(guide.audiences)) {
    for (const { title } of audience.sections) {
      const found = language === 'en' ? text.includes(title) : lines.has(letters(title));
      if (!found) {
        console.error(`Quillora-Guide-${language}.pdf lacks the section "${title}"`);
        missing += 1;
      }
    }
  }
}
process.exit(missing === 0 ? 0 : 1);
