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

// A visit of that patient, as visit_get answers it.
export function testVisit(overrides: Record<string, unknown> = {}) {
  return {
    id: 'v-1',
    patient: { id: 'p-1', fileNumber: 7, nameAr: 'منى عادل', nameEn: 'Mona Adel' },
    appointmentId: null,
    doctorId: null,
    chairId: null,
    visitDate: '2025-03-01',
    startedAt: null,
    endedAt: null,
    chiefComplaint: null,
    status: 'open',
    inChair: false,
    counts: { notes: 0, procedures: 0, images: 0 },
    ...overrides,
  };
}

// That visit's issued invoice, as invoice_get answers it, without lines.
export function testInvoice(overrides: Record<string, unknown> = {}) {
  return {
    id: 'i-1',
    patientId: 'p-1',
    number: 'R-0001',
    status: 'issued',
    appliesTo: 'visit',
    visitId: 'v-1',
    planId: null,
    visitDate: '2025-03-01',
    planTitle: null,
    issuedAt: 1_740_000_000_000,
    voidedAt: null,
    voidReason: null,
    reissueOf: null,
    reissueOfNumber: null,
    reissuedAs: null,
    subtotalPt: 100_000,
    discount: null,
    discountReason: null,
    discountPt: 0,
    invoiceDiscountPt: 0,
    vatRateBp: 0,
    vatPt: 0,
    totalPt: 100_000,
    notes: null,
    createdAt: 1_740_000_000_000,
    zeroPriceLines: 0,
    lines: [],
    ...overrides,
  };
}
