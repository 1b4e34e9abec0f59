// What the browser benches share: a session for calling the program's
// commands from the bench itself, and the clinic they make through them.
export const PIN = '2468';

// Opens the program's launch address and answers a function that calls its
// commands with that session; a refused call throws.
export async function admit(instance) {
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

// Sets up an Arabic clinic whose owner signs in with PIN, its recovery sheet skipped.
export async function setUpClinic(call) {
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
}
