// Search parameters as the screens see them. The router reads a query string
// back into JSON values (a flag or a number in its JSON form), so a text
// parameter may arrive as a boolean, a number or null.

// A text, or absent when the value is absent, empty, false, 0 or null.
export function textParam(value: unknown): string | undefined {
  if (value === undefined || value === null || value === '' || value === false || value === 0) return undefined;
  return String(value);
}

// A text that stays empty when absent (the merge screen's two files).
export function keptTextParam(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value);
}

// True when present with any value other than false, 0, null or an empty text.
export function flagParam(value: unknown): true | undefined {
  if (value === undefined || value === null || value === false || value === 0 || value === '') return undefined;
  if (value === 'false' || value === '0' || value === 'null') return undefined;
  return true;
}

type Search = Record<string, unknown>;

// The router lays each route's validated parameters over the raw ones, so an
// absent parameter is kept as an explicit undefined to hide its raw value.
function withoutAbsent<T extends Record<string, unknown>>(shape: T): T {
  return shape;
}

export const validateTodaySearch = (search: Search): { stay?: true } => withoutAbsent({ stay: flagParam(search.stay) });

// Every parameter is an id or a choice, never a person's name, phone or any
// other text typed or shown: the browser keeps each address in its files.
// The new file for an appointment names the appointment; the screen reads
// the walk-in's name and phone from it.
export const validateNewPatientSearch = (search: Search): { linkAppointment?: string } =>
  withoutAbsent({ linkAppointment: textParam(search.linkAppointment) });

export const validatePatientFileSearch = (search: Search): { tab?: string } =>
  withoutAbsent({ tab: textParam(search.tab) });

export const validateVisitSearch = (search: Search): { from?: string } =>
  withoutAbsent({ from: textParam(search.from) });

// The settings card the screen opens on, its heading focused: the security card.
export const SETTINGS_CARDS = ['security'] as const;
export type SettingsCard = (typeof SETTINGS_CARDS)[number];

export const validateSettingsSearch = (search: Search): { card?: SettingsCard } => {
  const card = textParam(search.card);
  return withoutAbsent({
    card: (SETTINGS_CARDS as readonly string[]).includes(card ?? '') ? (card as SettingsCard) : undefined,
  });
};

export const validateMergeSearch = (search: Search): { survivor: string; merged: string } => ({
  survivor: keptTextParam(search.survivor),
  merged: keptTextParam(search.merged),
});

export const PATIENT_TABS = [
  'overview',
  'chart',
  'plans',
  'visits',
  'billing',
  'images',
  'appointments',
  'medical',
  'alerts',
  'attachments',
] as const;
export type PatientTab = (typeof PATIENT_TABS)[number];

// The tab a patient file opens on: the parameter when it names a tab, else overview.
export function patientTabOf(tab: string | undefined): PatientTab {
  return (PATIENT_TABS as readonly string[]).includes(tab ?? '') ? (tab as PatientTab) : 'overview';
}
