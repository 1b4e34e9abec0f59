// Start of the program to a usable first screen, driven by headless Chromium:
// a store of P patients (default 10,000; the first screen reads none of them)
// is made once through the program's own commands, then the program is
// started R times (default 5) on it, each time with a fresh browser profile
// started beforehand. Prints, from the spawn of the process: the launch line
// and the sign-in screen usable (its user list shown and its fonts loaded);
// from the click on sign-in: the home screen usable; the decoded size of the
// scripts loaded by the first screen and the fonts it fetched.
//
// Aim: first screen usable under 500 ms from the start of the process, the
// home screen under 500 ms from the sign-in; the first screen's scripts under
// 400 KB decoded.
//
//   node bench/first_screen_bench.mjs [patients] [runs]      (QUILLORA_BIN picks the program)
import { performance } from 'node:perf_hooks';
import { programPath, startBrowser, startQuillora } from '../tests/e2e/support/quillora.mjs';

const patients = Number(process.argv[2] ?? 10_000);
const runs = Number(process.argv[3] ?? 5);
const PIN = '2468';

async function admit(instance) {
  const opened = await fetch(instance.launchUrl, { redirect: 'manual' });
  const cookie = (opened.headers.get('set-cookie') ?? '').split(';')[0];
  return async (name, args = {}) => {
    const response = await fetch(`${instance.origin}/ipc/${name}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Cookie: cookie },
      body: JSON.stringify(args),
    });
    if (response.status !== 200) throw new Error(`${name}: ${response.status} ${await response.text()}`);
    return response.json();
  };
}

async function makeStore() {
  const instance = await startQuillora();
  const call = await admit(instance);
  await call('setup_create_org', {
    input: {
      orgNameAr: 'عيادة النور',
      orgNameEn: 'Al Noor Clinic',
      deviceName: 'Reception',
      language: 'ar',
      timezone: 'Africa/Cairo',
      toothNumbering: 'fdi',
      weekStart: 6,
      weekendDays: [5],
      fileNumberStart: 1,
      owner: { username: 'owner', displayNameAr: 'مالك العيادة', displayNameEn: 'Clinic Owner', secretKind: 'pin', secret: PIN, preferredLanguage: null },
    },
  });
  await call('recovery_skip');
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

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function once(root) {
  const browser = await startBrowser();
  const page = await browser.context.newPage();
  const t0 = performance.now();
  const instance = await startQuillora({ root });
  const launch = performance.now() - t0;
  await page.goto(instance.launchUrl);
  await page.waitForFunction(
    () => {
      const usable = document.querySelector('section[data-gate="sign-in"] option[value="owner"]') !== null && document.fonts.status === 'loaded';
      if (usable) window.usableAt = performance.now();
      return usable;
    },
    null,
    { polling: 'raf', timeout: 30_000 },
  );
  const first = performance.now() - t0;
  // What the first screen fetched: the signed-in code fetched while the form
  // waits starts after it and is left out.
  const loaded = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((e) => e.startTime <= window.usableAt)
      .map((e) => ({ name: e.name, type: e.initiatorType, decoded: e.decodedBodySize })),
  );
  await page.fill('input[type="password"]', PIN);
  const signIn = performance.now();
  await page.click('button[type="submit"]');
  await page.waitForSelector('[data-screen="home"]', { timeout: 30_000 });
  const home = performance.now() - signIn;
  await browser.close();
  await instance.stop({ keep: true });
  const scripts = loaded.filter((e) => /\.m?js(\?|$)/.test(e.name));
  const fonts = loaded.filter((e) => /\.woff2?(\?|$)/.test(e.name)).map((e) => e.name.replace(/^.*\//, ''));
  return { launch, first, home, scriptBytes: scripts.reduce((sum, e) => sum + e.decoded, 0), scripts: scripts.length, fonts };
}

const root = await makeStore();
console.log(`program: ${programPath}`);
const results = [];
for (let r = 0; r < runs; r++) {
  const result = await once(root);
  results.push(result);
  console.log(
    `run ${r + 1}: launch line ${result.launch.toFixed(0)} ms, first screen usable ${result.first.toFixed(0)} ms, ` +
      `sign-in → home usable ${result.home.toFixed(0)} ms`,
  );
}
const last = results[results.length - 1];
const verdict = (value, aim) => `${value.toFixed(0)} ms (aim: under ${aim} ms): ${value < aim ? 'met' : 'MISSED'}`;
console.log(`median of ${runs}: launch line ${median(results.map((r) => r.launch)).toFixed(0)} ms`);
console.log(`  start → usable sign-in ${verdict(median(results.map((r) => r.first)), 500)}`);
console.log(`  sign-in → home usable  ${verdict(median(results.map((r) => r.home)), 500)}`);
console.log(`first screen's scripts: ${last.scripts} files, ${(last.scriptBytes / 1024).toFixed(0)} KB decoded (aim: under 400 KB)`);
console.log(`fonts fetched by the first screen: ${last.fonts.join(', ') || 'none'}`);
const { rm } = await import('node:fs/promises');
await rm(root, { recursive: true, force: true });
