// Run inside a network namespace that has only loopback (offline_window.test
// starts it under `unshare -rn`): brings loopback up, starts a virtual
// display and the program with its window on it, every browser the program
// starts wrapped in `strace -f` recording its connect() and send calls, and walks a sign-in, a
// patient search and a print in the window; then closes the window. (strace
// -yy names each socket's protocol and ends, so the test can tell what was
// sent where.) Prints
// one JSON line: the program's exit code and the steps done.
//
//   node offline_walk.mjs <scratch folder>
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bound, OWNER, setupInput, until } from './clinic.mjs';
import { programPath } from './quillora.mjs';
import { attachWindow, startDisplay, writeWindowBrowser } from './window.mjs';

const scratch = process.argv[2];
const steps = [];
const children = [];
// The window's page once it is known, for what it showed when a step failed.
let shown = null;

function startChild(program, args, options) {
  const child = spawn(program, args, options);
  children.push(child);
  return child;
}

// The command of the running program, sent from the window's page itself.
function pageCommand(page, name, args = {}) {
  return page.evaluate(
    async ({ name, args }) => {
      const response = await fetch(`/ipc/${name}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
      const text = await response.text();
      if (response.status !== 200) throw new Error(`${name}: ${response.status} ${text}`);
      return text === '' ? null : JSON.parse(text);
    },
    { name, args },
  );
}

const rollDocument = `<!doctype html><html lang="ar" dir="rtl"><head><title>إيصال</title>
<style id="vx-print-css">@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; } body { margin: 0 }</style></head>
<body><main class="thermal80" data-paper="thermal80" style="display:block;height:384px;margin:0;padding:0">إيصال منى عادل</main></body></html>`;
const roll = { widthMm: 80, heightMm: null, marginTopMm: 2, marginRightMm: 4, marginBottomMm: 6, marginLeftMm: 4 };
const receipt = { docKind: 'receipt', docId: 'P-1', docNumber: 'R-1', patientId: null, language: 'ar', paper: 'thermal80', isCopy: false, details: null };

async function walk() {
  execFileSync('ip', ['link', 'set', 'lo', 'up']);
  const display = (await startDisplay(startChild)).name;
  steps.push('display');

  // Every browser the program starts runs under strace, with a DevTools port
  // this walk drives the window through.
  const traces = join(scratch, 'traces');
  mkdirSync(traces, { recursive: true });
  const wrapper = join(scratch, 'browser');
  writeWindowBrowser(wrapper, `strace -f -qq -yy -e trace=connect,sendto,sendmsg,sendmmsg -e signal=none -o "${traces}/net.$$"`);
  const cache = join(scratch, 'cache');
  const env = { ...process.env, DISPLAY: display, HOME: scratch, PROGRAMDATA: join(scratch, 'programdata'), XDG_CACHE_HOME: cache };
  env.QUILLORA_MACHINE_KEY = join(scratch, 'machine.key');
  env.QUILLORA_BROWSER = wrapper;
  delete env.WAYLAND_DISPLAY;
  // A process group of its own, so that whatever it started goes with it.
  const program = startChild(programPath, [], { env, stdio: ['ignore', 'inherit', 'inherit'], detached: true });
  const exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));

  // The window's browser tells its DevTools port in its profile.
  const { browser, page } = await attachWindow(cache);
  page.setDefaultTimeout(bound(30_000));
  shown = page;
  await page.waitForLoadState('load');
  steps.push('window');

  // The clinic as its first run leaves it, with one patient, then signed out.
  await pageCommand(page, 'setup_create_org', { input: setupInput('ar') });
  const sheet = await pageCommand(page, 'recovery_sheet');
  await pageCommand(page, 'recovery_confirm', { groupIndex: 0, typed: sheet.recoveryCode.split('-')[0] });
  await pageCommand(page, 'patients_create', { input: { nameAr: 'منى عادل', nameEn: 'Mona Adel', phones: [] } });
  await pageCommand(page, 'auth_logout');
  const origin = new URL(page.url()).origin;
  await page.goto(`${origin}/`);

  await until(async () => (await page.getByLabel('اسم المستخدم').inputValue()) === OWNER.username, 'the owner is not preselected', 30_000);
  await page.getByLabel('رمز PIN أو كلمة المرور', { exact: true }).fill(OWNER.pin);
  await page.getByRole('button', { name: 'دخول', exact: true }).click();
  await page.getByTestId('sidebar').waitFor();
  steps.push('sign-in');

  await page.goto(`${origin}/#/patients`);
  await page.locator('input[type="search"]').fill('منى');
  await page.getByText('منى عادل').first().waitFor();
  steps.push('patient search');

  const printed = await pageCommand(page, 'print_run', { html: rollDocument, page: roll, action: { kind: 'preview' }, doc: receipt });
  if (!printed?.pdfBase64) throw new Error(`the print gave no PDF: ${JSON.stringify(printed)}`);
  steps.push('print');

  // Closing the window ends the program as a close does.
  await page.close({ runBeforeUnload: false }).catch(() => {});
  const closed = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, 20_000, false))]);
  // A browser that a DevTools client keeps open is asked to quit, as its
  // window's close button would.
  if (!closed) await (await browser.newBrowserCDPSession()).send('Browser.close').catch(() => {});
  const code = await exited;
  steps.push('closed');
  await browser.close().catch(() => {});
  return code;
}

let result;
try {
  result = { code: await walk(), steps };
} catch (error) {
  const text = await shown?.evaluate(() => `${location.href}\n${document.body?.innerText ?? ''}`).catch(() => null);
  result = { error: `${error?.stack ?? error}\nthe window showed: ${text}`, steps };
} finally {
  for (const child of children) {
    if (child.spawnargs[0] === programPath) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // The group has already gone.
      }
    } else if (child.exitCode === null) {
      child.kill('SIGKILL');
    }
  }
}
process.stdout.write(`${JSON.stringify(result)}\n`);
process.exit(0);
