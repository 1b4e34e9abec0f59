// A stand-in for the native side of one clinic on one device, enough for the
// first screens: it remembers the setup stage, the session, the device
// language and the failed attempts, and answers the commands those screens
// send the way the program does.
import type { StartupState } from '../../src/lib/session/bootstrap';
import { testBootstrap, testSession } from '../../src/test/fixtures';
import type { Answer, Handler } from './harness';

export const RECOVERY_CODE = 'K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV';
export const OWNER_PIN = '2468';

type Stage = 'needsSetup' | 'recoveryPending' | 'complete';

export interface FakeClinicOptions {
  setupState?: Stage;
  startup?: StartupState;
  language?: 'ar' | 'en';
  signedIn?: boolean;
}

function refusal(code: string, message = code): Answer {
  return { error: { code, message } };
}

export function fakeClinic(options: FakeClinicOptions = {}) {
  const state = {
    setupState: options.setupState ?? 'complete',
    language: options.language ?? 'ar',
    session: options.signedIn ? testSession() : (null as ReturnType<typeof testSession> | null),
    failures: 0,
    created: null as Record<string, unknown> | null,
    startup: options.startup ?? ({ kind: 'ready' } as StartupState),
  };
  const hasClinic = () => state.setupState !== 'needsSetup';

  const signIn = (): Answer => {
    state.failures = 0;
    state.session = testSession();
    return { ok: state.session };
  };

  // Five wrong secrets close every secret-proving command; the sixth is refused.
  const proveSecret = (secret: unknown, onRight: () => Answer): Answer => {
    if (state.failures >= 5) return refusal('too_many_attempts');
    if (secret === OWNER_PIN) return onRight();
    state.failures += 1;
    return refusal('bad_credentials');
  };

  const handlers: Record<string, Handler> = {
    bootstrap: () => {
      // With the store closed the program knows neither clinic nor language.
      if (state.startup.kind !== 'ready') {
        return {
          ok: testBootstrap({
            startup: state.startup,
            setupState: 'needsSetup',
            orgId: null,
            orgNameAr: null,
            orgNameEn: null,
            deviceName: null,
            isIssuer: false,
            language: 'ar',
            session: null,
          }),
        };
      }
      return {
        ok: testBootstrap({
          startup: state.startup,
          setupState: state.setupState,
          orgId: hasClinic() ? 'org-1' : null,
          orgNameAr: hasClinic() ? 'عيادة النور' : null,
          orgNameEn: hasClinic() ? 'Al Noor Clinic' : null,
          deviceName: hasClinic() ? 'Reception' : null,
          isIssuer: state.setupState === 'complete',
          language: state.language,
          session: state.session,
        }),
      };
    },
    set_ui_language: (args) => {
      if (state.startup.kind !== 'ready') return refusal('unavailable', 'database unavailable: needs recovery code');
      state.language = args.lang as 'ar' | 'en';
      return { ok: null };
    },
    setup_create_org: (args) => {
      if (hasClinic()) return refusal('forbidden', 'forbidden: this device already belongs to an organization');
      state.created = args.input as Record<string, unknown>;
      state.setupState = 'recoveryPending';
      return signIn();
    },
    recovery_sheet: () =>
      state.setupState === 'recoveryPending'
        ? { ok: { orgId: 'org-1', orgNameAr: 'عيادة النور', orgNameEn: 'Al Noor Clinic', recoveryCode: RECOVERY_CODE, createdAt: Date.UTC(2024, 4, 14, 9) } }
        : refusal('forbidden', 'forbidden: recovery sheet already confirmed'),
    recovery_save: () => ({ ok: '/home/clinic/Quillora-Recovery-Al-Noor-Clinic.html' }),
    recovery_confirm: (args) => {
      const group = RECOVERY_CODE.split('-')[Number(args.groupIndex)];
      const typed = String(args.typed).replace(/[\s-]/g, '').toUpperCase();
      if (group === undefined || typed !== group) return refusal('recovery_mismatch', 'validation failed: recovery_mismatch');
      state.setupState = 'complete';
      return { ok: null };
    },
    recovery_skip: () => {
      state.setupState = 'complete';
      return { ok: null };
    },
    onboarding_status: () => ({
      ok: { status: { doctors: 0, chairs: 0, pricedProcedures: 0, backupFolderSet: false, testPagePrinted: false, dismissed: false } },
    }),
    auth_login_choices: () => ({
      ok: hasClinic()
        ? [
            { username: 'owner', displayNameAr: 'مالك العيادة', displayNameEn: 'Clinic Owner' },
            { username: 'reception', displayNameAr: 'الاستقبال', displayNameEn: null },
          ]
        : [],
    }),
    auth_login: (args) => proveSecret(args.secret, signIn),
    auth_unlock: (args) => {
      if (!state.session) return refusal('not_authenticated');
      return proveSecret(args.secret, signIn);
    },
    auth_lock: () => {
      if (state.session) state.session = { ...state.session, locked: true };
      return { ok: null };
    },
    auth_logout: () => {
      state.session = null;
      return { ok: null };
    },
    session_touch: () => (state.session ? (state.session.locked ? refusal('locked') : { ok: null }) : refusal('not_authenticated')),
    auth_sign_out_clinic: () => {
      state.session = null;
      return { ok: null };
    },
    auth_reset_owner_secret: (args) =>
      String(args.recoveryCode).replace(/[\s-]/g, '').toUpperCase() === RECOVERY_CODE.replace(/-/g, '') ? signIn() : refusal('recovery_mismatch'),
    vault_recover: (args) => {
      if (String(args.code).replace(/[\s-]/g, '').toUpperCase() !== RECOVERY_CODE.replace(/-/g, '')) return refusal('recovery_mismatch');
      state.startup = { kind: 'ready' };
      return { ok: null };
    },
    conflicts_counts: () => ({ ok: { schedule: 0, numbers: 0, overwritten: 0 } }),
  };
  return { state, handlers };
}
