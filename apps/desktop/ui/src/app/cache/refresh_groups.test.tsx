// The refresh groups take their keys from the query factories: each group
// still invalidates exactly the cached answers that its hand-written list of
// key prefixes reached, and nothing else.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { alertsQuery } from '../../features/alerts/alert_summary';
import {
  appointmentQuery,
  patientAppointmentsQuery,
  unlinkedWalkinsQuery,
  walkinsWithoutFileQuery,
} from '../../features/appointments/queries';
import { calendarQuery } from '../../shared/calendar/queries';
import {
  bucketBalanceQuery,
  bucketsQuery,
  installmentsQuery,
  invoiceQuery,
  invoicesQuery,
  patientBalanceQuery,
  paymentsQuery,
  statementQuery,
  unbilledQuery,
  voidCheckQuery,
} from '../../features/billing/queries';
import { imageBytesQuery, imagesQuery } from '../../features/images/image';
import { noteTemplatesQuery, visitNotesQuery } from '../../features/notes/notes';
import { performedQuery, planOpenQuery, plansQuery, planViewQuery } from '../../shared/plans/queries';
import { queueQuery } from '../../features/queue/queries';
import {
  branchesQuery,
  chairsQuery,
  doctorForMeQuery,
  doctorsQuery,
  exceptionsQuery,
  procedureCategoriesQuery,
  proceduresQuery,
  weeklyHoursQuery,
} from '../../shared/staff/queries';
import { trashQuery } from '../../features/trash/queries';
import { visitForAppointmentQuery, visitsCurrentQuery } from '../../features/visits/visit';
import { doctorUpcomingQuery, patientUpcomingQuery } from '../../shared/appointments/upcoming';
import { chartHistoryQuery, chartMetaQuery, chartQuery, planMarksQuery } from '../../shared/chart/queries';
import { patientQuery, patientsSearchQuery } from '../../shared/patients/queries';
import { visitQuery, visitsQuery } from '../../shared/visits/queries';
import { useRefreshGroup, type RefreshGroup } from '../../lib/cache/refresh_groups';
import { REFRESH_GROUPS } from './refresh_groups';

// The prefixes each group invalidated while they were written by hand (the
// staff ones in the staff tabs' own helper).
const PREFIXES_BEFORE: Record<RefreshGroup, string[]> = {
  appointments: ['calendar', 'queue', 'appointment', 'patient-appointments', 'appointments-without-file', 'today'],
  billing: [
    'unbilled',
    'invoices',
    'invoice',
    'void-check',
    'bucket-balance',
    'payments',
    'buckets',
    'installments',
    'statement',
    'balance',
    'visits',
    'plans',
  ],
  chart: ['chart', 'chart-history'],
  images: ['images', 'visit', 'visits'],
  plans: ['plans', 'plan', 'plan-marks', 'plan-open', 'visits', 'visit'],
  visits: ['visits', 'visit', 'visits-current'],
  notes: ['notes', 'visit', 'visits'],
  performedWork: [
    'plans',
    'plan',
    'plan-open',
    'visits',
    'visit',
    'performed',
    'chart',
    'chart-history',
    'visits-current',
  ],
  doctors: ['doctors'],
  chairs: ['chairs'],
  exceptions: ['exceptions', 'calendar'],
  catalog: ['procedures', 'procedure-categories'],
  trash: ['trash', 'calendar'],
};

// One key of every shape the factories make, the groups' and their neighbours'.
const DAY = '2024-03-01';
const KEYS: readonly (readonly unknown[])[] = [
  calendarQuery(DAY, DAY),
  doctorUpcomingQuery('d-1', DAY),
  queueQuery(),
  appointmentQuery('a-1'),
  patientAppointmentsQuery('p-1'),
  unlinkedWalkinsQuery('p-1'),
  patientUpcomingQuery('p-1', DAY),
  walkinsWithoutFileQuery(),
  unbilledQuery('p-1'),
  invoicesQuery('p-1'),
  invoiceQuery('i-1'),
  voidCheckQuery('i-1'),
  bucketBalanceQuery('visit', 'v-1'),
  paymentsQuery('p-1'),
  bucketsQuery('p-1'),
  installmentsQuery('p-1'),
  statementQuery('p-1', '', DAY),
  patientBalanceQuery('p-1'),
  visitsQuery('p-1'),
  visitQuery('v-1'),
  visitForAppointmentQuery('a-1'),
  visitsCurrentQuery('d-1'),
  plansQuery('p-1'),
  planViewQuery('pl-1'),
  planOpenQuery('p-1'),
  performedQuery('v-1'),
  planMarksQuery('p-1'),
  chartQuery('p-1', null),
  chartHistoryQuery('p-1'),
  chartMetaQuery(),
  imagesQuery('p-1'),
  imagesQuery('p-1', 'v-1'),
  imageBytesQuery('im-1'),
  visitNotesQuery('v-1'),
  noteTemplatesQuery(),
  doctorsQuery(true),
  doctorsQuery(false),
  doctorForMeQuery(),
  chairsQuery(true),
  branchesQuery(),
  proceduresQuery(false),
  procedureCategoriesQuery(true),
  exceptionsQuery(DAY, DAY),
  weeklyHoursQuery('d-1'),
  trashQuery(),
  patientQuery('p-1'),
  patientsSearchQuery('', 50),
  alertsQuery('p-1'),
].map((options) => options.queryKey);

function seededClient(): QueryClient {
  const client = new QueryClient();
  for (const key of KEYS) client.setQueryData(key, 'cached');
  return client;
}

const invalidated = (client: QueryClient) =>
  KEYS.filter((key) => client.getQueryState(key)?.isInvalidated).map((key) => JSON.stringify(key));

describe('refresh groups', () => {
  it.each(Object.keys(REFRESH_GROUPS) as RefreshGroup[])(
    '%s invalidates the answers its former prefixes did',
    async (group) => {
      const before = seededClient();
      await Promise.all(PREFIXES_BEFORE[group].map((prefix) => before.invalidateQueries({ queryKey: [prefix] })));

      const now = seededClient();
      const wrapper = ({ children }: { children: ReactNode }) => (
        <QueryClientProvider client={now}>{children}</QueryClientProvider>
      );
      const { result } = renderHook(() => useRefreshGroup(group), { wrapper });
      await act(() => result.current());

      expect(invalidated(before).length).toBeGreaterThan(0);
      expect(invalidated(now)).toEqual(invalidated(before));
    },
  );
});
