// The two dictionaries, assembled from their groups. Both hold the same keys,
// except that Arabic has four more plural forms per plural family.
//
// Its texts are loaded with the first screen past sign-in (the setup wizard,
// the signed-in interface, the recovery screens), in the language shown
// (dictionary_ar.ts, dictionary_en.ts), never by the sign-in screen itself:
// an area adds its texts by importing its part here and naming it in
// `parts`. Only the texts of the screens before sign-in belong
// in start_texts.ts.
import { navTexts } from '../../lib/i18n/groups/nav';
import { pickerTexts } from '../../lib/i18n/groups/pickers';
import { screenTexts } from '../../lib/i18n/groups/screens';
import { syncErrorTexts } from '../../lib/i18n/groups/sync_errors';
import { cloudErrorTexts } from '../../lib/i18n/groups/cloud_errors';
import { supportErrorTexts } from '../../lib/i18n/groups/support_errors';
import { supportTexts } from '../../features/support/texts';
import { attachmentTexts } from '../../features/attachments/texts';
import { imageTexts } from '../../features/images/texts';
import { backupTexts } from '../../features/backup/texts';
import { duplicateTexts } from '../../features/duplicates/texts';
import { conflictTexts } from '../../features/conflicts/texts';
import { restoreTexts } from '../../features/backup/restore_texts';
import { homeTexts } from '../../features/home/texts';
import { mergeTexts } from '../../features/merge/texts';
import { authSetupTexts } from '../../features/auth/texts';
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
import { startParts } from './start_texts';
import { assemble } from '../../lib/i18n/assemble';
import type { Dictionary, DictionaryPart } from '../../lib/i18n/types';

const parts: DictionaryPart[] = [
  navTexts,
  pickerTexts,
  screenTexts,
  formErrorTexts,
  authSetupTexts,
  medicalTexts,
  alertTexts,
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

// Every part, those of the first screen included.
export const allParts: DictionaryPart[] = [...startParts, ...parts];

// Both whole, for the tests; the page takes one language at a time from
// dictionary_ar.ts or dictionary_en.ts, which drop these unused.
export const en: Dictionary = /* @__PURE__ */ assemble(allParts, 'en');
export const ar: Dictionary = /* @__PURE__ */ assemble(allParts, 'ar');
