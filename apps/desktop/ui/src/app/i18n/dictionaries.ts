// The two dictionaries, assembled from their groups. Both hold the same keys,
// except that Arabic has four more plural forms per plural family.
import { appTexts } from './groups/app';
import { sharedErrorTexts } from './groups/errors';
import { fatalTexts } from './groups/fatal';
import { gateTexts } from './groups/gates';
import { navTexts } from './groups/nav';
import { pickerTexts } from './groups/pickers';
import { screenTexts } from './groups/screens';
import { syncErrorTexts } from './groups/sync_errors';
import { cloudErrorTexts } from './groups/cloud_errors';
import { supportErrorTexts } from './groups/support_errors';
import { supportTexts } from '../../features/support/texts';
import { attachmentTexts } from '../../features/attachments/texts';
import { imageTexts } from '../../features/images/texts';
import { authTexts } from '../../features/auth/texts';
import { backupTexts } from '../../features/backup/texts';
import { duplicateTexts } from '../../features/duplicates/texts';
import { conflictTexts } from '../../features/conflicts/texts';
import { restoreTexts } from '../../features/backup/restore_texts';
import { homeTexts } from '../../features/home/texts';
import { mergeTexts } from '../../features/merge/texts';
import { patientTexts } from '../../features/patients/texts';
import { preferenceTexts, settingsScreenTexts } from '../../features/settings/texts';
import { staffTexts } from '../../features/staff/texts';
import { templateTexts } from '../../features/templates/texts';
import { formErrorTexts } from '../../shared/forms/texts';
import { accountTexts } from '../../shared/account/texts';
import { alertTexts } from '../../features/alerts/texts';
import { medicalTexts } from '../../features/medical/texts';
import { noteTexts } from '../../features/notes/texts';
import { noteSharedTexts } from '../../features/notes/shared_texts';
import { auditTexts } from '../../features/audit/texts';
import { tableTexts } from '../../features/audit/tables_texts';
import { categoryTexts } from '../../features/categories/texts';
import { userTexts } from '../../features/users/texts';
import { performedTexts } from '../../features/visits/texts';
import { appointmentTexts } from '../../features/appointments/texts';
import { billingSettingsTexts } from '../../features/billing/texts';
import { invoiceTexts } from '../../features/billing/invoice_texts';
import { syncTexts } from '../../features/sync/texts';
import { joinTexts } from '../../features/join/texts';
import { issuerTexts } from '../../features/issuer/texts';
import { chartTexts } from '../../shared/chart/texts';
import { visitTexts } from '../../features/visits/visit_texts';
import { printTexts } from '../../features/print/texts';
import { doctorsTexts } from '../../features/doctors/texts';
import { planTexts } from '../../features/plans/texts';
import { installmentPlanTexts, paymentSharedTexts, paymentTexts } from '../../features/billing/payment_texts';
import { dataioTexts } from '../../features/dataio/texts';
import { xlTexts } from '../../features/dataio/xl_texts';
import { migrateTexts } from '../../features/dataio/migrate/texts';
import { securityTexts } from '../../features/security/texts';
import type { Dictionary, DictionaryPart } from './types';

const parts: DictionaryPart[] = [
  appTexts,
  navTexts,
  gateTexts,
  fatalTexts,
  sharedErrorTexts,
  pickerTexts,
  screenTexts,
  formErrorTexts,
  medicalTexts,
  alertTexts,
  authTexts,
  preferenceTexts,
  homeTexts,
  backupTexts,
  syncErrorTexts,
  cloudErrorTexts,
  accountTexts,
  supportErrorTexts,
  supportTexts,
  patientTexts,
  mergeTexts,
  duplicateTexts,
  attachmentTexts,
  imageTexts,
  restoreTexts,
  staffTexts,
  templateTexts,
  noteTexts,
  noteSharedTexts,
  tableTexts,
  auditTexts,
  categoryTexts,
  userTexts,
  settingsScreenTexts,
  performedTexts,
  appointmentTexts,
  billingSettingsTexts,
  invoiceTexts,
  syncTexts,
  joinTexts,
  issuerTexts,
  chartTexts,
  visitTexts,
  printTexts,
  conflictTexts,
  planTexts,
  paymentTexts,
  paymentSharedTexts,
  installmentPlanTexts,
  doctorsTexts,
  dataioTexts,
  xlTexts,
  migrateTexts,
  securityTexts,
];

function mergeInto(target: Dictionary, source: Dictionary, path: string): void {
  for (const [name, value] of Object.entries(source)) {
    const existing = target[name];
    if (typeof value === 'string') {
      if (existing !== undefined) throw new Error(`dictionary key defined twice: ${path}${name}`);
      target[name] = value;
    } else {
      if (typeof existing === 'string') throw new Error(`dictionary key defined twice: ${path}${name}`);
      const child: Dictionary = existing ?? {};
      target[name] = child;
      mergeInto(child, value, `${path}${name}.`);
    }
  }
}

function assemble(language: 'en' | 'ar'): Dictionary {
  const result: Dictionary = {};
  for (const part of parts) mergeInto(result, part[language], '');
  return result;
}

export const en: Dictionary = assemble('en');
export const ar: Dictionary = assemble('ar');
