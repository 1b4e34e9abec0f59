// Keys of records that one feature reads and other features refresh after
// their own writes, so the writer need not import the reader.

// The getting-started checklist on the home screen: the backup card refreshes
// it once a folder is chosen. Its query is one of the first answers (lib/cache).
export { ONBOARDING_KEY } from '../lib/cache/first_queries';

// The appointment lists: the calendar of a range of days and a patient's
// appointments. Every booking change refreshes them, and the doctor and
// patient questions count the bookings still to come under them.
export const CALENDAR_KEY = ['calendar'] as const;
export const PATIENT_APPOINTMENTS_KEY = ['patient-appointments'] as const;
