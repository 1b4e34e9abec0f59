export { StartVisitDialog } from './StartVisitDialog';
export { OpenVisitButton, useCurrentVisitJump } from './TodayVisits';
export { isEmptyVisit, useActiveDoctors, useVisit, useVisits } from './visit';
export { VisitChartSection } from './VisitChartSection';
export { VisitDetailsCard } from './VisitDetailsCard';
export { VisitProceduresPlace } from './VisitProceduresPlace';
export { VisitsTab } from './VisitsTab';
