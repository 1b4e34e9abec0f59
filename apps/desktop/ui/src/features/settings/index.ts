export { ClinicProfileForm } from './ClinicProfileForm';
export { ClinicSettingsForm } from './ClinicSettingsForm';
export { VatSettingsPanel } from './VatSettingsPanel';
