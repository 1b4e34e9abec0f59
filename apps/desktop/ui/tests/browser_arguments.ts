// The arguments every browser the program starts carries, read from the one
// list the program is built with, so that the suites' browsers reach the
// network no more than the program's do. Then what a test browser needs
// here: headless, no GPU, and no sandbox (the suites may run as root).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const LIST = resolve(__dirname, '../../backend/shell/browser_arguments.txt');

export const PROGRAM_BROWSER_ARGUMENTS: readonly string[] = readFileSync(LIST, 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'));

export const TEST_BROWSER_ARGUMENTS: readonly string[] = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  ...PROGRAM_BROWSER_ARGUMENTS,
];
