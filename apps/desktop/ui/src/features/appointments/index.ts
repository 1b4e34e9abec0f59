export { AppointmentDetailsDialog, nextVisitPrefill } from './AppointmentDetailsDialog';
export { AppointmentDialog } from './AppointmentDialog';
export { LinkFileDialog } from './LinkFileDialog';
export { PatientPicker } from './PatientPicker';
export { appointmentQuery, patientAppointmentsQuery, unlinkedWalkinsQuery, walkinsWithoutFileQuery } from './queries';
export { useRosterGaps } from './roster_gaps';
export type { RosterGaps } from './roster_gaps';
export { useStatusChange } from './useStatusChange';
