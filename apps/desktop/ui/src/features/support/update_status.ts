// The update status as `update_status` and `update_check` answer it; every key
// is present, null standing for an absent value.
export interface AvailableUpdate {
  version: string;
  notesEn: string;
  notesAr: string;
}

export interface UpdateStatus {
  currentVersion: string;
  configured: boolean;
  available: AvailableUpdate | null;
  scheduledOnClose: boolean;
  lastCheckMs: number | null;
  lastError: string | null;
  justUpdated: string | null;
  // False when this copy runs from no installation (a build folder, a copied
  // program) and so cannot install updates; null until the program knows.
  installed: boolean | null;
}

// The notes of the interface language, falling back to the other language's.
export function releaseNotes(available: AvailableUpdate, language: 'ar' | 'en'): string {
  return language === 'ar' ? available.notesAr || available.notesEn : available.notesEn || available.notesAr;
}
