// Bootstrap answers and sessions for tests, built from one ready clinic and
// its signed-in owner. Plain data: the screen tests and the browser tests
// both use them.
import type { BootstrapAnswer, SessionInfo } from '../lib/session/bootstrap';
import type { OrgProfile, OrgSettings } from '../shared/settings/settings_data';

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

// The clinic settings and profile of that clinic.
export const testOrgSettings: OrgSettings = {
  timezone: 'Africa/Cairo',
  toothNumbering: 'fdi',
  weekStart: 6,
  weekendDays: [5],
  currency: 'EGP',
  digits: 'latn',
  defaultLanguage: 'ar',
  autoLockMinutes: 10,
  slotMinutes: 15,
  defaultDurationMin: 30,
  calendarStartMin: 540,
  calendarEndMin: 1260,
  vatEnabled: false,
  vatRateBp: 1400,
};

export const testOrgProfile: OrgProfile = {
  nameAr: 'عيادة النور',
  nameEn: 'Al Noor Clinic',
  addressAr: null,
  addressEn: null,
  phones: [],
  email: null,
  taxRegistrationNo: null,
  commercialRegNo: null,
  doctorsCount: 3,
  chairsCount: 2,
  branchesCount: 1,
};

// One patient of the clinic, as patients_get answers it.
export const testPatient = {
  id: 'p-1',
  fileNumber: 7,
  nameAr: 'منى عادل',
  nameEn: 'Mona Adel',
  gender: 'f',
  dateOfBirth: null,
  nationalId: null,
  address: null,
  categoryId: null,
  categoryNameAr: null,
  categoryNameEn: null,
  notes: null,
  phones: [],
  mergedInto: null,
  deleted: false,
};
