// Start of the program to a usable first screen, driven by headless Chromium:
// a store of P patients (default 10,000; the first screen reads none of them)
// is made once through the program's own commands, then the program is
// started R times (default 5) on it, each time with a fresh browser profile
// started beforehand. Prints, from the spawn of the process: the launch line
// and the sign-in screen usable (its user list shown on the screen and its
// fonts loaded);
// from the click on sign-in: the home screen usable; the decoded size of the
// scripts the first screen asked for before it drew (the signed-in code the
// form fetches while it waits comes after and is left out) and the fonts.
// Each run also measures the browser's own floor: the same browser started
// the same way opens a static page of the program's fonts and one button,
// from a server of this script's, and the time to that page usable (button
// shown, fonts loaded) is the floor the sign-in screen is judged against.
//
// A fresh install is started as often: the setup wizard usable (its form
// shown, fonts loaded) from the start of the process, and whether its code
// and texts were asked for before the bootstrap answer came back (the entry
// page's answer names them for a new store).
//
// Breakdown lines give the medians of where each start spent its time: the
// launch line, the entry page answered, the page's first contentful paint,
// the bootstrap command asked for and answered, the screen's form first in
// the page.
//
// Aims: the first screen usable within 1.5 times the floor, and under 500 ms
// from the start of the process; the home screen under 500 ms from the
// sign-in; the first screen's scripts under 400 KB decoded; the wizard
// within 1.5 times the floor, and under 1 s.
//
//   node bench/first_screen_bench.mjs [patients] [runs]      (QUILLORA_BIN picks the program)
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { programPath, startBrowser, startQuillora } from '../tests/e2e/support/quillora.mjs';
import { admit, PIN, setUpClinic } from './bench_clinic.mjs';

const USAGE = 'usage: node bench/first_screen_bench.mjs [patients] [runs]      (QUILLORA_BIN picks the program)';
if (process.argv.slice(2).some((a) => a === '--help' || a === '-h')) {
  console.log(USAGE);
  process.exit(0);
}
const numbers = process.argv.slice(2).map(Number);
if (numbers.some((n) => !Number.isInteger(n) || n < 1)) {
  console.error(`not a positive whole number among: ${process.argv.slice(2).join(' ')}\n${USAGE}`);
  process.exit(2);
}
const patients = numbers[0] ?? 10_000;
const runs = numbers[1] ?? 5;

// The floor's page: the faces the sign-in screen draws in, text in each, one button.
const fontsFolder = join(dirname(fileURLToPath(import.meta.url)), '../apps/desktop/ui/node_modules/@fontsource');
const FACES = [
  ['IBM Plex Sans Arabic', 'ibm-plex-sans-arabic/files/ibm-plex-sans-arabic-arabic-%-normal.woff2', 'عيادة'],
  ['IBM Plex Sans', 'ibm-plex-sans/files/ibm-plex-sans-latin-%-normal.woff2', 'Clinic'],
].flatMap(([family, file, text]) => [400, 500, 600].map((weight) => ({ family, weight, file: file.replace('%', weight), text })));
const FLOOR_PAGE = `<!doctype html><html lang="ar" dir="rtl"><head><meta charset="UTF-8"><style>
${FACES.map((f, i) => `@font-face{font-family:"${f.family}";font-weight:${f.weight};src:url(/font/${i}) format("woff2")}`).join('\n')}
body{font-family:"IBM Plex Sans Arabic","IBM Plex Sans",sans-serif}</style></head><body>
${FACES.map((f) => `<p style="font-family:'${f.family}';font-weight:${f.weight}">${f.text}</p>`).join('')}
<button type="button" id="floor">دخول</button></body></html>`;

async function startFloorServer() {
  const fonts = await Promise.all(FACES.map((f) => readFile(join(fontsFolder, f.file))));
  const server = createServer((request, response) => {
    const font = /^\/font\/(\d+)$/.exec(request.url ?? '');
    if (font && fonts[Number(font[1])]) {
      response.writeHead(200, { 'Content-Type': 'font/woff2' }).end(fonts[Number(font[1])]);
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(FLOOR_PAGE);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((done) => server.close(done)) };
}

// From the navigation to the floor's page usable, in a browser of its own.
async function floorOnce(floorUrl) {
  const browser = await startBrowser();
  const page = await browser.context.newPage();
  const t0 = performance.now();
  await page.goto(floorUrl);
  await page.waitForFunction(() => document.getElementById('floor')?.checkVisibility() === true && document.fonts.status === 'loaded', null, {
    polling: 'raf',
    timeout: 30_000,
  });
  const floor = performance.now() - t0;
  await browser.close();
  return floor;
}

async function makeStore() {
  const instance = await startQuillora();
  const call = await admit(instance);
  await setUpClinic(call);
  const first = ['محمد', 'أحمد', 'محمود', 'مصطفى', 'عمر', 'علي', 'حسن', 'يوسف', 'سارة', 'منى'];
  const family = ['عبدالرحمن', 'السيد', 'إبراهيم', 'منصور', 'فتحي', 'كمال', 'سعيد', 'حجازي', 'ناصر', 'فاروق'];
  const started = performance.now();
  for (let i = 0; i < patients; i += 8) {
    const batch = [];
    for (let j = i; j < Math.min(patients, i + 8); j++) {
      const phone = `010${String((j * 7919) % 100_000_000).padStart(8, '0')}`;
      batch.push(call('patients_create', { input: { nameAr: `${first[j % 10]} ${family[Math.floor(j / 10) % 10]}`, phones: [{ number: phone }] } }));
    }
    await Promise.all(batch);
  }
  console.log(`store: ${patients} patients created in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  await instance.stop({ keep: true });
  return instance.root;
}

// Where the start spent its time, from the spawn of the process: the entry
// page asked for and answered, the bootstrap command asked for and answered,
// and the screen's form first in the page.
async function pageSteps(page, t0) {
  const steps = await page.evaluate(() => {
    const entry = performance.getEntriesByType('navigation')[0];
    const bootstrap = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/ipc/bootstrap'));
    return {
      origin: performance.timeOrigin,
      page: entry?.responseEnd ?? null,
      paint: performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')?.startTime ?? null,
      bootstrapAsked: bootstrap?.startTime ?? null,
      bootstrapAnswered: bootstrap?.responseEnd ?? null,
      form: window.formAt ?? null,
    };
  });
  const since = (at) => (at === null ? NaN : steps.origin + at - (performance.timeOrigin + t0));
  return { page: since(steps.page), paint: since(steps.paint), bootstrapAsked: since(steps.bootstrapAsked), bootstrapAnswered: since(steps.bootstrapAnswered), form: since(steps.form) };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function once(root) {
  const browser = await startBrowser();
  const page = await browser.context.newPage();
  // The moment the sign-in form is first in the page: the signed-in code is
  // asked for by an effect of the form, after that.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.querySelector('section[data-gate="sign-in"]') === null) return;
      window.formAt = performance.now();
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  const t0 = performance.now();
  const instance = await startQuillora({ root });
  const launch = performance.now() - t0;
  await page.goto(instance.launchUrl);
  await page.waitForFunction(
    () => {
      const usable =
        document.querySelector('section[data-gate="sign-in"] option[value="owner"]') !== null &&
        document.querySelector('section[data-gate="sign-in"]').checkVisibility() &&
        document.fonts.status === 'loaded';
      if (usable) window.usableAt = performance.now();
      return usable;
    },
    null,
    { polling: 'raf', timeout: 30_000 },
  );
  const first = performance.now() - t0;
  // What the first screen asked for before it drew: the signed-in code
  // fetched while the form waits is asked for after and is left out.
  const loaded = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((e) => e.startTime <= Math.min(window.usableAt, window.formAt ?? window.usableAt))
      .map((e) => ({ name: e.name, type: e.initiatorType, decoded: e.decodedBodySize })),
  );
  const steps = await pageSteps(page, t0);
  await page.fill('input[type="password"]', PIN);
  const signIn = performance.now();
  await page.click('button[type="submit"]');
  await page.waitForSelector('[data-screen="home"]', { timeout: 30_000 });
  const home = performance.now() - signIn;
  await browser.close();
  await instance.stop({ keep: true });
  const scripts = loaded.filter((e) => /\.m?js(\?|$)/.test(e.name));
  const fonts = loaded.filter((e) => /\.woff2?(\?|$)/.test(e.name)).map((e) => e.name.replace(/^.*\//, ''));
  return { launch, first, home, scriptBytes: scripts.reduce((sum, e) => sum + e.decoded, 0), scripts: scripts.length, fonts, steps };
}

// A fresh install to its setup wizard usable.
async function wizardOnce() {
  const browser = await startBrowser();
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.querySelector('section[data-gate="setup"] form') === null) return;
      window.formAt = performance.now();
      observer.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  const t0 = performance.now();
  const instance = await startQuillora();
  const wizardLaunch = performance.now() - t0;
  await page.goto(instance.launchUrl);
  await page.waitForFunction(
    () => {
      const usable =
        document.querySelector('section[data-gate="setup"] form')?.checkVisibility() === true && document.fonts.status === 'loaded';
      if (usable) window.usableAt = performance.now();
      return usable;
    },
    null,
    { polling: 'raf', timeout: 30_000 },
  );
  const wizard = performance.now() - t0;
  const timing = await page.evaluate(() => {
    const entries = performance.getEntriesByType('resource');
    const bootstrap = entries.find((e) => e.name.endsWith('/ipc/bootstrap'));
    const wanted = entries.filter((e) => /\/assets\/(SetupWizard|dictionar(ies|y_ar|y_en))-/.test(e.name));
    const scripts = entries.filter((e) => e.startTime <= window.usableAt && /\.m?js(\?|$)/.test(e.name));
    return {
      answeredAt: bootstrap?.responseEnd ?? null,
      askedAt: wanted.map((e) => e.startTime),
      scriptBytes: scripts.reduce((sum, e) => sum + e.decodedBodySize, 0),
      scripts: scripts.length,
    };
  });
  const wizardSteps = await pageSteps(page, t0);
  await browser.close();
  await instance.stop();
  const early = timing.answeredAt === null ? 0 : timing.askedAt.filter((t) => t < timing.answeredAt).length;
  return {
    wizard,
    wizardLaunch,
    wizardSteps,
    early,
    asked: timing.askedAt.length,
    wizardScriptBytes: timing.scriptBytes,
    wizardScripts: timing.scripts,
  };
}

const root = await makeStore();
console.log(`program: ${programPath}`);
const floorServer = await startFloorServer();
const results = [];
for (let r = 0; r < runs; r++) {
  // The floor and the program's screen alternate, so the machine's load weighs on both alike.
  const floor = await floorOnce(floorServer.url);
  const result = { ...(await once(root)), ...(await wizardOnce()), floor };
  results.push(result);
  console.log(
    `run ${r + 1}: floor ${floor.toFixed(0)} ms, launch line ${result.launch.toFixed(0)} ms, first screen usable ` +
      `${result.first.toFixed(0)} ms, sign-in → home usable ${result.home.toFixed(0)} ms, fresh install → wizard ` +
      `${result.wizard.toFixed(0)} ms (${result.early} of its ${result.asked} chunks asked for before the bootstrap answer)`,
  );
}
await floorServer.close();
const last = results[results.length - 1];
const verdict = (value, aim, unit = 'ms') =>
  `${value.toFixed(unit === 'ms' ? 0 : 2)} ${unit} (aim: under ${aim} ${unit}): ${value < aim ? 'met' : 'MISSED'}`;
const floor = median(results.map((r) => r.floor));
const first = median(results.map((r) => r.first));
console.log(`median of ${runs}: launch line ${median(results.map((r) => r.launch)).toFixed(0)} ms, browser floor ${floor.toFixed(0)} ms`);
console.log(`  start → usable sign-in ÷ floor ${verdict(first / floor, 1.5, 'x')}`);
console.log(`  start → usable sign-in ${verdict(first, 500)}`);
console.log(`  sign-in → home usable  ${verdict(median(results.map((r) => r.home)), 500)}`);
const wizard = median(results.map((r) => r.wizard));
console.log(`  fresh install → wizard ÷ floor ${verdict(wizard / floor, 1.5, 'x')}`);
console.log(`  fresh install → wizard ${verdict(wizard, 1000)}`);
// A step that had not come yet when the screen was usable (a drawn page asks
// for bootstrap once its script has loaded, after) shows as "later".
const stepMedian = (values) => {
  const seen = values.filter(Number.isFinite);
  return seen.length === 0 ? 'later' : median(seen).toFixed(0);
};
const stepsLine = (launch, steps) =>
  `launch line ${launch.toFixed(0)}, page ${stepMedian(steps.map((x) => x.page))}, first paint ` +
  `${stepMedian(steps.map((x) => x.paint))}, bootstrap asked ` +
  `${stepMedian(steps.map((x) => x.bootstrapAsked))} and answered ${stepMedian(steps.map((x) => x.bootstrapAnswered))}, ` +
  `form ${stepMedian(steps.map((x) => x.form))} ms`;
console.log(`  breakdown, sign-in: ${stepsLine(median(results.map((r) => r.launch)), results.map((r) => r.steps))}`);
console.log(`  breakdown, wizard:  ${stepsLine(median(results.map((r) => r.wizardLaunch)), results.map((r) => r.wizardSteps))}`);
console.log(`first screen's scripts decoded: ${last.scripts} files, ${verdict(last.scriptBytes / 1024, 400, 'KB')}`);
console.log(`the wizard's scripts decoded: ${last.wizardScripts} files, ${(last.wizardScriptBytes / 1024).toFixed(0)} KB`);
console.log(`fonts fetched by the first screen: ${last.fonts.join(', ') || 'none'}`);
const { rm } = await import('node:fs/promises');
await rm(root, { recursive: true, force: true });
