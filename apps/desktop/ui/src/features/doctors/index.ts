export { DoctorsAccessPanel } from './DoctorsAccessPanel';
