// Who an appointment names that the active lists no longer hold: a doctor
// set inactive or moved to the trash, a patient file moved to the trash. Their
// appointments still stand, so the screens keep showing them and say why.
import { useQuery } from '@tanstack/react-query';
import { bilingualText, useLanguage } from '../../lib/i18n/hooks';
import { doctorsQuery } from '../../shared/staff/queries';
import { trashQuery, type TrashItem } from '../trash';
import type { Doctor } from '../../shared/appointments/appointment_parts';

export type RosterState = 'inactive' | 'deleted';

export interface RosterDoctor {
  id: string;
  name: string | undefined;
  color: string | null;
  state: RosterState | null;
}

interface DoctorListing extends Doctor {
  active: boolean;
}

export interface RosterGaps {
  // The doctor as every list knows it (inactive and trashed ones included).
  doctor: (id: string | null | undefined) => RosterDoctor | undefined;
  patientInTrash: (id: string | null | undefined) => boolean;
}

export function rosterGaps(doctors: DoctorListing[], trash: Pick<TrashItem, 'tbl' | 'id' | 'label'>[], language: 'ar' | 'en'): RosterGaps {
  const known = new Map<string, RosterDoctor>();
  for (const entry of doctors) {
    known.set(entry.id, { id: entry.id, name: bilingualText(language, entry.nameAr, entry.nameEn) || undefined, color: entry.color, state: entry.active ? null : 'inactive' });
  }
  const trashedPatients = new Set<string>();
  for (const entry of trash) {
    if (entry.tbl === 'doctors') known.set(entry.id, { id: entry.id, name: entry.label ?? undefined, color: null, state: 'deleted' });
    else if (entry.tbl === 'patients') trashedPatients.add(entry.id);
  }
  return {
    doctor: (id) => (id ? known.get(id) : undefined),
    patientInTrash: (id) => (id ? trashedPatients.has(id) : false),
  };
}

export function useRosterGaps(): RosterGaps {
  const language = useLanguage();
  const doctors = useQuery(doctorsQuery(true));
  const trash = useQuery(trashQuery());
  return rosterGaps(doctors.data ?? [], Array.isArray(trash.data) ? trash.data : [], language);
}
