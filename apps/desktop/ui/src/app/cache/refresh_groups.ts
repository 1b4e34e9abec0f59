// The refresh groups of the interface, composed here because only app/ sees
// every area's keys: after a write, a screen invalidates every key of the
// group the change touches. Each key is the first element that the records'
// query factories build on, so a group reaches every variant of the lists it
// names. The plans' and the performed work's groups are their areas' own.
import { defineRefreshGroups, type RefreshGroups } from '../../lib/cache/refresh_groups';
import { APPOINTMENT_KEY, APPOINTMENTS_WITHOUT_FILE_KEY } from '../../features/appointments/queries';
import { BALANCE_KEY } from '../../features/billing/balance_batch';
import {
  BUCKET_BALANCE_KEY,
  INVOICE_KEY,
  STATEMENT_KEY,
  UNBILLED_KEY,
  VOID_CHECK_KEY,
} from '../../features/billing/billing_types';
import { BUCKETS_KEY, INSTALLMENTS_KEY, INVOICES_KEY, PAYMENTS_KEY } from '../../features/billing/payment_data';
import { IMAGES_KEY } from '../../features/images/image';
import { NOTES_KEY } from '../../features/notes/notes';
import { PLANS_KEY } from '../../shared/plans/queries';
import { QUEUE_KEY } from '../../features/queue/queries';
import {
  CHAIRS_KEY,
  DOCTORS_KEY,
  EXCEPTIONS_KEY,
  PROCEDURE_CATEGORIES_KEY,
  PROCEDURES_KEY,
} from '../../shared/staff/queries';
import { TRASH_KEY } from '../../features/trash/queries';
import { VISITS_CURRENT_KEY } from '../../features/visits/visit';
import { CHART_HISTORY_KEY, CHART_KEY } from '../../shared/chart/queries';
import { CALENDAR_KEY, PATIENT_APPOINTMENTS_KEY } from '../../shared/query_keys';
import { VISIT_KEY, VISITS_KEY } from '../../shared/visits/visit_record';
import { PLAN_QUERY_KEYS } from '../../features/plans/plan';
import { PERFORMED_QUERY_KEYS } from '../../features/visits/visit';

export const REFRESH_GROUPS = {
  appointments: [CALENDAR_KEY, QUEUE_KEY, APPOINTMENT_KEY, PATIENT_APPOINTMENTS_KEY, APPOINTMENTS_WITHOUT_FILE_KEY],
  billing: [
    UNBILLED_KEY,
    INVOICES_KEY,
    INVOICE_KEY,
    VOID_CHECK_KEY,
    BUCKET_BALANCE_KEY,
    PAYMENTS_KEY,
    BUCKETS_KEY,
    INSTALLMENTS_KEY,
    STATEMENT_KEY,
    BALANCE_KEY,
    VISITS_KEY,
    PLANS_KEY,
  ],
  chart: [CHART_KEY, CHART_HISTORY_KEY],
  images: [IMAGES_KEY, VISIT_KEY, VISITS_KEY],
  plans: PLAN_QUERY_KEYS,
  visits: [VISITS_KEY, VISIT_KEY, VISITS_CURRENT_KEY],
  notes: [NOTES_KEY, VISIT_KEY, VISITS_KEY],
  performedWork: PERFORMED_QUERY_KEYS,
  doctors: [DOCTORS_KEY],
  chairs: [CHAIRS_KEY],
  // Exceptions change the free hours the calendar shows.
  exceptions: [EXCEPTIONS_KEY, CALENDAR_KEY],
  catalog: [PROCEDURES_KEY, PROCEDURE_CATEGORIES_KEY],
  // A doctor sent to the trash leaves the calendar's lists.
  trash: [TRASH_KEY, CALENDAR_KEY],
} as const satisfies RefreshGroups;

defineRefreshGroups(REFRESH_GROUPS);
