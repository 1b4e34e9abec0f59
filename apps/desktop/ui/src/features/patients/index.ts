export { ageAndGender, otherName } from './patient';
export { PatientAppointmentsTab } from './PatientAppointmentsTab';
export { PatientDetails } from './PatientDetails';
