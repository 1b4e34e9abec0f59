// Bootstrap answers for the gates, built from one ready, signed-in base.
export function sessionOf(overrides: Record<string, unknown> = {}, user: Record<string, unknown> = {}) {
  return {
    user: {
      id: 'u-1',
      username: 'owner',
      displayNameAr: 'مالك العيادة',
      displayNameEn: 'Clinic Owner',
      secretKind: 'pin',
      isOwner: true,
      preferredLanguage: null,
      ...user,
    },
    locked: false,
    autoLockMinutes: 15,
    ...overrides,
  };
}

export function bootstrapOf(overrides: Record<string, unknown> = {}) {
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
