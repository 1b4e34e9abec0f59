export { CalendarGrid, NO_CHAIR_COLUMN } from './CalendarGrid';
export type { GridColumn } from './CalendarGrid';
export { MonthView } from './MonthView';
