// Bootstrap answers and sessions for tests, built from one ready clinic and
// its signed-in owner. Plain data: the screen tests and the browser tests
// both use them.
import type { BootstrapAnswer, SessionInfo } from '../app/bootstrap';

export function testSession(user: Partial<SessionInfo['user']> = {}, locked = false): SessionInfo {
  return {
    user: {
      id: 'u-1',
      username: 'owner',
      displayNameAr: 'مالك العيادة',
      displayNameEn: 'Clinic Owner',
      secretKind: 'pin',
      isOwner: true,
      preferredLanguage: null,
      active: true,
      ...user,
    },
    locked,
    autoLockMinutes: 15,
  };
}

export function testBootstrap(overrides: Partial<BootstrapAnswer> = {}): BootstrapAnswer {
  return {
    startup: { kind: 'ready' },
    joinPending: false,
    setupState: 'complete',
    session: null,
    orgId: 'org-1',
    language: 'ar',
    orgNameAr: 'عيادة النور',
    orgNameEn: 'Al Noor Clinic',
    digits: 'latn',
    timezone: 'Africa/Cairo',
    isIssuer: true,
    deviceName: 'Reception',
    ...overrides,
  };
}
