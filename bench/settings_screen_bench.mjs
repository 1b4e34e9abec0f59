// The owner's first visits of the settings and the Data screen, driven by
// headless Chromium: a clinic is made once through the program's own commands
// with the cloud stand-in as its service, every call to the stand-in held
// back `delay` ms (default 300, an internet connection's round trip); then
// the program is started R times (default 5) on it, each time with a fresh
// browser profile, the owner signs in and, from the home screen, the pointer
// moves onto the sidebar's link and clicks it a moment later (as a hand does).
// Prints, from the click: the settings screen with its security card drawn
// (its key section shown), then from the next click the Data screen usable
// (its export button shown); and for the last run what each waited on: the
// scripts fetched after the pointer reached the link and every command
// called, with its start and end from the click, so that what runs in series
// shows.
//
// Aims: the security card under 500 ms plus one delay from the click (the
// one call to the service, with nothing waiting before it), the Data screen
// under 300 ms from its click.
//
// Measured (5 runs, delay 300 ms, cores 0-5 of a machine at a load average
// of 40 to 60): the card 2231 ms (median of 3) when each screen's code, the
// clinic settings, the cards' answers and the service's overview were asked
// for one after the other from the click, 1059 ms once they are asked for
// while the pointer rests on the link; the Data screen 612 ms, then 233 ms.
// What remains of the card's time is the drawing of the screen.
//
//   node bench/settings_screen_bench.mjs [runs] [delay ms]      (QUILLORA_BIN picks the program)
import { performance } from 'node:perf_hooks';
import { startStandin } from '../tests/e2e/support/standin.mjs';
import { programPath, startBrowser, startQuillora } from '../tests/e2e/support/quillora.mjs';
import { admit, PIN, setUpClinic } from './bench_clinic.mjs';

const USAGE = 'usage: node bench/settings_screen_bench.mjs [runs] [delay ms]      (QUILLORA_BIN picks the program)';
if (process.argv.slice(2).some((a) => a === '--help' || a === '-h')) {
  console.log(USAGE);
  process.exit(0);
}
const numbers = process.argv.slice(2).map(Number);
if (numbers.some((n) => !Number.isInteger(n) || n < 0) || numbers[0] === 0) {
  console.error(`not a whole number of runs and of milliseconds among: ${process.argv.slice(2).join(' ')}\n${USAGE}`);
  process.exit(2);
}
const runs = numbers[0] ?? 5;
const delay = numbers[1] ?? 300;
// The time between the pointer reaching a link and its click.
const HOVER_MS = 150;

async function makeStore(env) {
  const instance = await startQuillora({ env });
  const call = await admit(instance);
  await setUpClinic(call);
  await instance.stop({ keep: true });
  return instance.root;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Hovers the sidebar's link `name`, clicks it HOVER_MS later and waits for
// `selector`; the milliseconds from the click, and what the page fetched
// from the hover on.
async function visit(page, name, selector) {
  const link = page.getByTestId('sidebar').getByRole('link', { name, exact: true });
  await link.hover();
  const hoverAt = await page.evaluate(() => performance.now());
  await page.waitForTimeout(HOVER_MS);
  const clickAt = await page.evaluate(() => performance.now());
  const t0 = performance.now();
  await link.click();
  await page.waitForSelector(selector, { timeout: 60_000 });
  const took = performance.now() - t0;
  const fetched = await page.evaluate(
    ({ hoverAt, clickAt }) =>
      performance
        .getEntriesByType('resource')
        .filter((e) => e.startTime >= hoverAt)
        .map((e) => ({ name: e.name.replace(/^.*\/(ipc|assets)\//, '$1/'), start: e.startTime - clickAt, end: e.responseEnd - clickAt })),
    { hoverAt, clickAt },
  );
  await page.evaluate(() => performance.clearResourceTimings());
  return { took, fetched };
}

async function once(root, env) {
  const browser = await startBrowser();
  const instance = await startQuillora({ root, env });
  try {
    const page = await browser.context.newPage();
    await page.goto(instance.launchUrl);
    await page.waitForSelector('section[data-gate="sign-in"] option[value="owner"]', { state: 'attached', timeout: 30_000 });
    await page.fill('input[type="password"]', PIN);
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-screen="home"]', { timeout: 30_000 });
    await page.evaluate(() => performance.clearResourceTimings());
    const settings = await visit(page, 'الإعدادات', '[data-section="security"] #security-key-title');
    const data = await visit(page, 'إكسل والاستيراد', '#dataio-pane[data-tab="export"] button');
    return { settings, data };
  } finally {
    await browser.close();
    await instance.stop({ keep: true });
  }
}

const standin = await startStandin();
const env = standin.env;
try {
  const root = await makeStore(env);
  console.log(`program: ${programPath}; every call to the cloud stand-in held ${delay} ms`);
  const results = [];
  for (let r = 0; r < runs; r++) {
    if (delay > 0) await standin.fault('key-escrow', 'delay', { ms: delay }, 1000);
    const result = await once(root, env);
    results.push(result);
    console.log(`run ${r + 1}: click → security card ${result.settings.took.toFixed(0)} ms, click → Data screen ${result.data.took.toFixed(0)} ms`);
  }
  const last = results[results.length - 1];
  for (const [screen, visited] of [['settings', last.settings], ['Data', last.data]]) {
    console.log(`last run, the ${screen} screen: what was fetched, from the click (negative: while the pointer rested on the link)`);
    for (const f of visited.fetched) console.log(`  ${f.start.toFixed(0).padStart(6)} → ${f.end.toFixed(0).padStart(6)} ms  ${f.name}`);
  }
  const verdict = (value, aim) => `${value.toFixed(0)} ms (aim: under ${aim} ms): ${value < aim ? 'met' : 'MISSED'}`;
  console.log(`median of ${runs}:`);
  console.log(`  click → security card ${verdict(median(results.map((r) => r.settings.took)), 500 + delay)}`);
  console.log(`  click → Data screen   ${verdict(median(results.map((r) => r.data.took)), 300)}`);
  const { rm } = await import('node:fs/promises');
  await rm(root, { recursive: true, force: true });
} finally {
  await standin.stop();
}
