export { inChairRows } from './in_chair';
export { dayAppointmentsQuery, queueQuery } from './queries';
export { SeatDialog } from './SeatDialog';
export { useNow, useWaitingTime } from './waiting_time';
export { WalkInDialog } from './WalkInDialog';
