export { ChartTab } from './ChartTab';
