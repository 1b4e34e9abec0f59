// What the appointment card prints: the person, this appointment and the
// patient's next booked ones (three at most), the doctors' names in the print
// language and the clinic's first phone, and the request the details dialog
// hands to the print dialog. The card's layout is the printer's.
import { commands, type CommandClient } from '../../lib/client/command_client';
import { bilingualText } from '../../lib/i18n/hooks';
import type { Language } from '../../lib/i18n/types';
import { pickBilingual } from '../../shared/format/bilingual';
import { papersByKind } from '../../shared/print/geometry';
import { nationalPhone, type CardModel, openPrintDialog, type PrintRequest } from '../print';
import type { AppointmentRow, Doctor } from '../../shared/appointments/appointment_parts';

const CARD_LIMIT = 3;

export interface CardPerson {
  nameAr: string | null;
  nameEn: string | null;
  phone: string | null;
  fileNumber: number | null;
}

export interface CardAppointment {
  id: string;
  startAt: number | null;
  date: string | null;
  startMin: number | null;
  durationMin: number;
  doctor: string;
}

export interface AppointmentCard {
  person: CardPerson;
  appointments: CardAppointment[];
  clinicPhone: string | null;
}

// This appointment first, then the patient's booked ones from its start on
// (from now when it has none), by start time.
export function cardAppointments(self: AppointmentRow, all: AppointmentRow[], now: number): AppointmentRow[] {
  const from = self.startAt ?? now;
  const others = all
    .filter((row) => row.id !== self.id && row.status === 'booked' && row.startAt !== null && row.startAt >= from)
    .sort((a, b) => (a.startAt ?? 0) - (b.startAt ?? 0));
  return [self, ...others].slice(0, CARD_LIMIT);
}

export function cardPerson(row: AppointmentRow): CardPerson {
  if (row.patient) return { nameAr: row.patient.nameAr, nameEn: row.patient.nameEn, phone: row.patient.phone, fileNumber: row.patient.fileNumber };
  return { nameAr: row.walkinName, nameEn: row.walkinName, phone: row.walkinPhone, fileNumber: null };
}

export async function loadAppointmentCard(client: CommandClient, row: AppointmentRow, language: Language, now: number = Date.now()): Promise<AppointmentCard> {
  const [doctors, settings, list] = await Promise.all([
    client.doctorsList<Doctor[]>(true),
    client.settingsGet<{ profile?: { phones?: string[] } }>(),
    row.patient ? client.patientAppointments<AppointmentRow[]>(row.patient.id) : Promise.resolve([row]),
  ]);
  const doctorName = (id: string | null) => {
    const doctor = doctors.find((entry) => entry.id === id);
    return doctor ? bilingualText(language, doctor.nameAr, doctor.nameEn) : '';
  };
  return {
    person: cardPerson(row),
    appointments: cardAppointments(row, list, now).map((entry) => ({
      id: entry.id,
      startAt: entry.startAt,
      date: entry.date,
      startMin: entry.startMin,
      durationMin: entry.durationMin,
      doctor: doctorName(entry.doctorId),
    })),
    clinicPhone: settings?.profile?.phones?.[0] ?? null,
  };
}

export function appointmentCardPrintRequest(row: AppointmentRow, client: CommandClient = commands): PrintRequest {
  return {
    kind: 'card',
    docId: row.id,
    docNumber: null,
    patientId: row.patient?.id ?? null,
    details: null,
    fileName: 'appointment-card',
    papers: papersByKind.card,
    load: async (language): Promise<CardModel> => {
      const card = await loadAppointmentCard(client, row, language);
      return {
        kind: 'card',
        patient: {
          name: pickBilingual(language, card.person.nameAr, card.person.nameEn),
          fileNumber: card.person.fileNumber,
          phone: nationalPhone(card.person.phone),
        },
        appointments: card.appointments.flatMap((entry) =>
          entry.startAt === null ? [] : [{ startAt: entry.startAt, durationMin: entry.durationMin, doctor: entry.doctor || null }],
        ),
        clinicPhone: nationalPhone(card.clinicPhone),
      };
    },
  };
}

export const openAppointmentCardPrint = (row: AppointmentRow) => openPrintDialog(appointmentCardPrintRequest(row));
