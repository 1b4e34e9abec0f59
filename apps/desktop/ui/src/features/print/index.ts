export { nationalPhone } from './model_builders';
export type { CardModel } from './models';
export { PrintSettingsSection } from './PrintSettingsSection';
export { openPrintDialog } from './request_slot';
export type { PrintRequest } from './request_slot';
export { openInvoicePrint, openPlanPrint, openReceiptPrint, openStatementPrint } from './requests';
