import { describe, expect, it } from 'vitest';
import { isLiveRefreshed } from '../../lib/cache/live_refresh';
import { appointmentQuery, bookingCheckQuery, reminderQuery } from './queries';

// An open booking dialog's check and reminder text are asked once per input:
// a data change elsewhere must not ask the program again behind the dialog.
describe('appointment queries under the live refresh', () => {
  it.each([
    ['the booking check', bookingCheckQuery(null, null).queryKey, false],
    ['the reminder text', reminderQuery('a-1', 'ar').queryKey, false],
    ['an appointment', appointmentQuery('a-1').queryKey, true],
  ])('%s', (_name, key, refreshed) => {
    expect(isLiveRefreshed(key)).toBe(refreshed);
  });
});
