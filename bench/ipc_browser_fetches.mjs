// The browser side of ipc_round_trip_bench: headless Chromium on the
// program's own page, admitted with the bench's session cookie, calls
// `bootstrap` N times (default 200) with fetch, one after another, as the
// interface does. Prints one line: "browser <median> <p99> <worst>" in ms.
//
//   node bench/ipc_browser_fetches.mjs <origin> <name=value cookie> [fetches]
import { startBrowser } from '../tests/e2e/support/quillora.mjs';

const USAGE = 'usage: node bench/ipc_browser_fetches.mjs <origin> <name=value cookie> [fetches]';
if (process.argv.slice(2).some((a) => a === '--help' || a === '-h')) {
  console.log(USAGE);
  process.exit(0);
}
const [origin, cookie, count = '200'] = process.argv.slice(2);
if (!origin || !cookie?.includes('=') || !/^\d+$/.test(count)) {
  console.error(USAGE);
  process.exit(2);
}
const eq = cookie.indexOf('=');
const browser = await startBrowser();
try {
  await browser.context.addCookies([
    { name: cookie.slice(0, eq), value: cookie.slice(eq + 1), url: origin, httpOnly: true, sameSite: 'Strict' },
  ]);
  const page = await browser.context.newPage();
  // A page of the origin that loads no script of its own.
  await page.goto(`${origin}/no-such-page`).catch(() => undefined);
  const times = await page.evaluate(async (n) => {
    const out = [];
    const call = () =>
      fetch('/ipc/bootstrap', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then((r) => {
        if (r.status !== 200) throw new Error(`bootstrap: ${r.status}`);
        return r.text();
      });
    for (let i = 0; i < 20; i++) await call();
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      await call();
      out.push(performance.now() - t0);
    }
    return out;
  }, Number(count));
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
  console.log(`browser ${at(0.5).toFixed(3)} ${at(0.99).toFixed(3)} ${times[times.length - 1].toFixed(3)}`);
} finally {
  await browser.close();
}
