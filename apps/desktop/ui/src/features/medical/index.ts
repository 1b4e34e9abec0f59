export { MedicalHistoryTab } from './MedicalHistoryTab';
