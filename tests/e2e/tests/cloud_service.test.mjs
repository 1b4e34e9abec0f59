// A clinic on the real cloud service, quillora-cloud, started on a fresh
// database: the owner's account made by sign-up, the first computer leaves
// the clinic's key with it (the call introduces the computer), makes a new
// recovery code, turns two-step sign-in on, turns the doctors' page on and
// adds a doctor; a second, fresh installation joins the clinic through the
// owner's account; the two sync through the relay both ways; the second
// sends a diagnostic report.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { freshAuthenticatorCode, signInAs } from '../support/account.mjs';
import { fileBrowser, ok, openProgram, OWNER, until } from '../support/clinic.mjs';
import { startQuillora } from '../support/quillora.mjs';
import { startService } from '../support/standin.mjs';

const browser = fileBrowser();
const viewport = { width: 1280, height: 860 };
const EMAIL = 'owner@clinic.test';
const PASSWORD = 'a long pass word';

let service;
after(async () => {
  await service?.stop();
});

// Runs a sync until the program says it reached the relay.
const synced = (run, what) => until(async () => (await run.command('sync_run_now')).status === 200, what, 30_000);

test('two computers of one clinic work through the real cloud service', async () => {
  service = await startService();
  await service.signUp(EMAIL, PASSWORD);

  const a = await openProgram(browser, {
    quillora: await startQuillora({ env: service.env }),
    seed: { signedIn: true, language: 'en' },
    viewport,
  });
  let b;
  try {
    const amal = await ok(a, 'patients_create', { input: { nameEn: 'Amal Hassan', phones: [] } });
    await ok(a, 'patients_create', { input: { nameEn: 'Omar Said', phones: [] } });

    // The key with the owner's account: the service learns this computer from the call.
    const login = { email: EMAIL, password: PASSWORD, totp: null };
    assert.equal((await ok(a, 'escrow_overview')).serverHasKey, false);
    assert.equal(await ok(a, 'escrow_enable', login), null);
    const overview = await ok(a, 'escrow_overview');
    assert.equal(overview.registered, true);
    assert.equal(overview.serverHasKey, true);
    // A new recovery code: the service keeps the key wrapped with it, which
    // a computer joining through the account receives.
    assert.match(await ok(a, 'recovery_regenerate', login), /^[0-9A-Z]{4}(-[0-9A-Z]{4}){5}$/);
    await synced(a, 'the first computer pushes to the relay');

    // Two-step sign-in on: from then on every owner call needs the code.
    const started = await ok(a, 'mfa_enroll_start', { email: EMAIL, password: PASSWORD });
    assert.ok(started.secret.length >= 16, 'the secret is shown for the authenticator app');
    await ok(a, 'mfa_enroll_confirm', {
      email: EMAIL,
      password: PASSWORD,
      factorId: started.factorId,
      code: await freshAuthenticatorCode(started.secret),
    });
    assert.deepEqual(await ok(a, 'mfa_state', { email: EMAIL, password: PASSWORD }), { enabled: true });
    assert.equal((await a.command('escrow_log', login)).body.code, 'cloud_mfa_required');
    const owner = async () => ({ email: EMAIL, password: PASSWORD, totp: await freshAuthenticatorCode(started.secret) });
    const log = await ok(a, 'escrow_log', await owner());
    assert.deepEqual(
      log.events.map((event) => event.kind),
      ['recovery_code_changed', 'deposit'],
    );

    // The doctors' page on, and a doctor's account.
    assert.equal((await ok(a, 'doctors_set_access', { ...(await owner()), on: true })).enabled, true);
    await ok(a, 'doctor_add', { ...(await owner()), doctorEmail: 'amal.doctor@clinic.test', doctorPassword: 'first password 1', doctorName: 'Dr. Amal' });
    const doctors = await ok(a, 'doctor_accounts_list', await owner());
    assert.deepEqual(
      doctors.doctors.map((doctor) => [doctor.email, doctor.display_name]),
      [['amal.doctor@clinic.test', 'Dr. Amal']],
    );
    // The owner sees it on the settings screen.
    await a.page.reload();
    await a.page.getByTestId('sidebar').getByRole('link', { name: 'Settings', exact: true }).click();
    const section = a.page.locator('[data-section="doctors-access"]');
    await section.getByText('On', { exact: true }).first().waitFor();
    await section.getByText(/^Last updated on the phones: /).waitFor();

    // A fresh installation joins through the owner's account, with the code.
    b = await openProgram(browser, { quillora: await startQuillora({ env: service.env }), viewport });
    const join = { ...(await owner()), recoveryCode: null, deviceName: 'Surgery 2', proceedLarge: true };
    assert.equal((await b.command('join_cloud', { ...join, totp: null })).body.code, 'cloud_mfa_required');
    assert.deepEqual(await ok(b, 'join_cloud', join), { status: 'joined', plan: null });
    await signInAs(b, OWNER.username, OWNER.pin);
    const names = async (run) => (await ok(run, 'patients_search', { query: '' })).items.map((p) => p.nameEn).sort();
    assert.deepEqual(await names(b), ['Amal Hassan', 'Omar Said']);
    assert.equal((await ok(b, 'escrow_overview')).registered, true, 'the join introduced the new computer');

    // Changes go both ways through the relay: a note written on the second
    // computer (which numbers no new files), a patient made on the first.
    const noteOf = async (run) => (await ok(run, 'patients_get', { id: amal.id })).notes;
    await ok(b, 'patients_update', { id: amal.id, input: { nameEn: 'Amal Hassan', phones: [], notes: 'Seen at Surgery 2' } });
    await synced(b, 'the second computer pushes to the relay');
    await until(
      async () => {
        await a.command('sync_run_now');
        return (await noteOf(a)) === 'Seen at Surgery 2';
      },
      'the first computer brings the second one’s note',
      30_000,
    );
    await ok(a, 'patients_create', { input: { nameEn: 'Sara Omar', phones: [] } });
    await synced(a, 'the first computer pushes again');
    await until(
      async () => {
        await b.command('sync_run_now');
        return (await names(b)).includes('Sara Omar');
      },
      'the second computer brings the first one’s new patient',
      30_000,
    );

    // The escrow log names the join's release and the new computer.
    const after = await ok(a, 'escrow_log', await owner());
    const release = after.events.find((event) => event.kind === 'release' && event.purpose === 'join');
    assert.ok(release, JSON.stringify(after.events));
    assert.equal(release.device_name, 'Surgery 2');

    // The second computer sends a diagnostic report, signed with its own key.
    assert.equal(await ok(b, 'diag_send'), null);
  } finally {
    await b?.close();
    assert.equal(await a.close(), 0);
  }
});
