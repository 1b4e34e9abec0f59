import { describe, expect, it } from 'vitest';
import type { CommandClient } from '../../lib/client/command_client';
import { appointmentCardPrintRequest, loadAppointmentCard } from './appointment_card';
import { appointmentRow } from './test_rows';

const HOUR = 3_600_000;
const NOW = Date.UTC(2026, 0, 5, 8);

function client(answers: Record<string, unknown>, asked: string[] = []): CommandClient {
  return new Proxy({} as CommandClient, {
    get: (_, name: string) => async () => {
      asked.push(name);
      return answers[name];
    },
  });
}

const doctors = [
  { id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: null },
  { id: 'd2', nameAr: 'د. هناء', nameEn: 'Dr Hana', color: null },
];

describe('appointment card', () => {
  it('lists this appointment first and at most two later bookings', async () => {
    const self = appointmentRow('self', { startAt: NOW + HOUR });
    const list = [
      appointmentRow('earlier', { startAt: NOW }),
      appointmentRow('late', { startAt: NOW + 30 * HOUR, doctorId: 'd2' }),
      appointmentRow('soon', { startAt: NOW + 2 * HOUR }),
      appointmentRow('cancelled', { startAt: NOW + 3 * HOUR, status: 'cancelled' }),
      appointmentRow('latest', { startAt: NOW + 40 * HOUR }),
      self,
    ];
    const card = await loadAppointmentCard(client({ doctorsList: doctors, settingsGet: { profile: { phones: ['+20223456789', '+20100'] } }, patientAppointments: list }), self, 'ar', NOW);
    expect(card.appointments.map((entry) => entry.id)).toEqual(['self', 'soon', 'late']);
    expect(card.appointments.map((entry) => entry.doctor)).toEqual(['د. علي', 'د. علي', 'د. هناء']);
    expect(card.clinicPhone).toBe('+20223456789');
    expect(card.person).toEqual({ nameAr: null, nameEn: 'Patient self', phone: null, fileNumber: 7 });
  });

  it('prints a walk-in by its name alone and asks for no patient list', async () => {
    const asked: string[] = [];
    const walkIn = appointmentRow('w', { patient: null, walkinName: 'Sara', walkinPhone: '+201001234567', startAt: null });
    const card = await loadAppointmentCard(client({ doctorsList: doctors, settingsGet: {} }, asked), walkIn, 'en', NOW);
    expect(card.person).toEqual({ nameAr: 'Sara', nameEn: 'Sara', phone: '+201001234567', fileNumber: null });
    expect(card.appointments.map((entry) => entry.id)).toEqual(['w']);
    expect(card.clinicPhone).toBeNull();
    expect(asked).not.toContain('patientAppointments');
  });
});

describe('appointment card request', () => {
  it("prints a walk-in by name in both languages with the national phone and the asked appointment first", async () => {
    const row = appointmentRow('w', { patient: null, walkinName: 'Sara', walkinPhone: '+201001234567', status: 'arrived', startAt: 1_000 });
    const request = appointmentCardPrintRequest(row, client({ doctorsList: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali' }], settingsGet: { profile: { phones: ['+20223456789'] } } }));
    expect([request.docId, request.patientId, request.fileName]).toEqual(['w', null, 'appointment-card']);
    expect(await request.load('ar', 'latn')).toEqual({
      kind: 'card',
      patient: { name: 'Sara', fileNumber: null, phone: '01001234567' },
      appointments: [{ startAt: 1_000, durationMin: 30, doctor: 'د. علي' }],
      clinicPhone: '0223456789',
    });
  });
});
