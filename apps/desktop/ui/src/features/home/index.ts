export { GettingStartedChecklist } from './GettingStartedChecklist';
