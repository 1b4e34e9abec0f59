export { alertsKey, badgeCount, usePatientAlerts } from './alert_summary';
export { AlertsTabCount, PatientAlertsButton, VisitAlertsBanner } from './AlertBanners';
export { AlertsAcknowledgeDialog } from './AlertsAcknowledgeDialog';
export { AlertsPanel } from './AlertsPanel';
