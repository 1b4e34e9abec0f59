import { createMemoryHistory } from '@tanstack/react-router';
import { describe, expect, it } from 'vitest';
import { createAppRouter } from './router';
import {
  flagParam,
  patientTabOf,
  validateMergeSearch,
  validateNewPatientSearch,
  validateTodaySearch,
} from '../../lib/routing/search_params';
import { activeTarget, conflictsBadge, SIDEBAR_TARGETS } from './sidebar';

async function resolve(href: string) {
  const router = createAppRouter(createMemoryHistory({ initialEntries: [href] }));
  await router.load();
  const leaf = router.state.matches[router.state.matches.length - 1];
  return {
    route: leaf.routeId as string,
    params: leaf.params as Record<string, string>,
    search: leaf.search as Record<string, unknown>,
    notFound: leaf.routeId === '__root__',
  };
}

describe('route matching', () => {
  const cases: [href: string, route: string, params: Record<string, string>][] = [
    ['/', '/', {}],
    ['/patients/new', '/patients/new', {}],
    ['/patients/0190d7c2-aaaa-7bbb-8ccc-123456789abc', '/patients/$id', { id: '0190d7c2-aaaa-7bbb-8ccc-123456789abc' }],
    ['/PATIENTS/NEW', '/patients/new', {}],
    ['/Settings/Medical', '/settings/medical', {}],
    ['/settings', '/settings', {}],
    ['/visits/v-1', '/visits/$id', { id: 'v-1' }],
    ['/invoices/i-1', '/invoices/$id', { id: 'i-1' }],
  ];
  for (const [href, route, params] of cases) {
    it(`matches ${href} to ${route}`, async () => {
      const result = await resolve(href);
      expect(result.notFound).toBe(false);
      expect(result.route).toBe(route);
      expect(result.params).toMatchObject(params);
    });
  }

  it('finds no route for an unknown address', async () => {
    expect((await resolve('/nowhere')).notFound).toBe(true);
    expect((await resolve('/patient')).notFound).toBe(true);
  });

  it('hands the new-patient screen its validated search parameters', async () => {
    expect((await resolve('/patients/new?linkAppointment=a-1')).search).toEqual({ linkAppointment: 'a-1' });
    expect((await resolve('/patients/new?linkAppointment=')).search).toEqual({});
    expect((await resolve('/today?stay=false')).search).toEqual({});
    expect((await resolve('/today?stay=true')).search).toEqual({ stay: true });
    expect((await resolve('/merge')).search).toEqual({ survivor: '', merged: '' });
  });
});

describe('search parameters', () => {
  it('reads texts and flags as the screens expect', () => {
    expect(validateNewPatientSearch({ linkAppointment: false })).toEqual({});
    // A name or a phone in an address is never taken: only the appointment's id.
    expect(validateNewPatientSearch({ name: 'Mona', phone: '0100', linkAppointment: 123 })).toEqual({
      linkAppointment: '123',
    });
    expect([false, 0, null, '', undefined, 'x', 1, true].map(flagParam)).toEqual([
      undefined,
      undefined,
      undefined,
      undefined,
      undefined,
      true,
      true,
      true,
    ]);
    expect(validateTodaySearch({ stay: 'yes' })).toEqual({ stay: true });
    expect(validateMergeSearch({ survivor: 'p-1' })).toEqual({ survivor: 'p-1', merged: '' });
  });

  it('opens a patient file on a known tab, else on overview', () => {
    expect(patientTabOf('billing')).toBe('billing');
    expect(patientTabOf('nothing-like-a-tab')).toBe('overview');
    expect(patientTabOf(undefined)).toBe('overview');
  });
});

describe('sidebar', () => {
  const cases: [path: string, active: string | null][] = [
    ['/', '/'],
    ['/settings/medical', '/settings/medical'],
    ['/settings/staff', '/settings/staff'],
    ['/settings', '/settings'],
    ['/patients/new', '/patients'],
    ['/patients/p-1', '/patients'],
    ['/visits/v-1', null],
    ['/invoices/i-1', null],
    ['/merge', null],
    ['/nowhere', null],
    ['/SETTINGS/Staff', '/settings/staff'],
    ['/patientsx', null],
  ];
  for (const [path, active] of cases) {
    it(`marks ${active ?? 'no entry'} for ${path}`, () => {
      expect(activeTarget(path, SIDEBAR_TARGETS)).toBe(active);
    });
  }

  it('counts schedule and number conflicts only in the badge', () => {
    expect(conflictsBadge({ schedule: 2, numbers: 3, overwritten: 9 } as never)).toBe(5);
    expect(conflictsBadge({ schedule: 0, numbers: 0 })).toBe(0);
    expect(conflictsBadge({ numbers: 1 })).toBe(1);
    expect(conflictsBadge(undefined)).toBe(0);
  });
});
