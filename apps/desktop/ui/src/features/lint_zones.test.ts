// @vitest-environment node
// The lint's folder zones refuse what the import rules refuse: an import
// planted in lib/ or shared/ that reaches above them is an error there too.
import { ESLint } from 'eslint';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const UI = join(import.meta.dirname, '..', '..');

describe('lint zones', () => {
  const eslint = new ESLint({ cwd: UI });
  const zoneErrors = async (file: string, text: string) => {
    const [result] = await eslint.lintText(text, { filePath: join(UI, file) });
    return result.messages.filter((m) => m.ruleId === 'import/no-restricted-paths').map((m) => m.message);
  };

  it.each<[string, string, string, string]>([
    [
      'lib/ importing a feature',
      'src/lib/cache/planted.ts',
      "import { authTexts } from '../../features/auth/texts';\nexport const x = authTexts;\n",
      'lib/ is the bottom layer',
    ],
    [
      'lib/ importing shared/',
      'src/lib/cache/planted.ts',
      "import { formatMoney } from '../../shared/format/money';\nexport const x = formatMoney;\n",
      'lib/ is the bottom layer',
    ],
    [
      'shared/ importing a feature',
      'src/shared/format/planted.ts',
      "import { authTexts } from '../../features/auth/texts';\nexport const x = authTexts;\n",
      'shared/ holds what several features use',
    ],
  ])('refuse %s', async (_, file, text, message) => {
    const errors = await zoneErrors(file, text);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toContain(message);
  });

  it('let lib/ import lib/ and shared/ import lib/', async () => {
    expect(
      await zoneErrors('src/lib/cache/planted.ts', "export { commands } from '../client/command_client';\n"),
    ).toEqual([]);
    expect(
      await zoneErrors('src/shared/format/planted.ts', "export { formatPlain } from '../../lib/format/numbers';\n"),
    ).toEqual([]);
  });
});
