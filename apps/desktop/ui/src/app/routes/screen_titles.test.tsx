// The document's title names the screen and nothing of a patient: the
// browser writes every title it shows into its session and history files,
// outside the sealed store, and the desktop shows it in its task list and
// window switcher. Each screen that shows a patient is drawn with one whose
// every field is marked, and once the patient is on the screen the title
// holds none of the marks.
import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { MARKED, MARKED_ANSWERS } from '../../test/marked_patient';
import { appointmentRow } from '../../features/appointments/test_rows';
import type { Language } from '../../lib/i18n/types';
import { AppRouter } from './AppRouter';
import { appRouter } from './router';

// The marked patient's file, visit and invoice, and a walk-in's appointment
// that gave the same name and phone.
function markedClinic(bridge: FakeBridge) {
  for (const [command, answer] of Object.entries(MARKED_ANSWERS)) bridge.answer(command, answer);
  bridge.answer('installments_for_patient', { ok: [] });
  bridge.answer('appointment_get', {
    ok: {
      appointment: appointmentRow('a-1', { patient: null, walkinName: MARKED.nameEn, walkinPhone: MARKED.phone }),
      history: [],
      undo: null,
    },
  });
  bridge.answer('categories_list', { ok: [] });
}

// Where each screen shows the patient, and the title it has then.
const SCREENS: { route: string; shown: string; title: Record<Language, string> }[] = [
  { route: '/patients/p-1', shown: 'name', title: { en: 'Patients — Quillora', ar: 'المرضى — Quillora' } },
  {
    route: '/visits/v-1',
    shown: 'name',
    title: { en: 'Visit — 31 Dec 2026 — Quillora', ar: 'الزيارة — 31\u200f/12\u200f/2026 — Quillora' },
  },
  { route: '/invoices/i-1', shown: 'name', title: { en: 'Invoice R-0001 — Quillora', ar: 'فاتورة R-0001 — Quillora' } },
  {
    route: '/patients/new?linkAppointment=a-1',
    shown: 'field',
    title: { en: 'Patients — Quillora', ar: 'المرضى — Quillora' },
  },
];

describe("the document's title", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    markedClinic(bridge);
  });
  afterEach(() => vi.unstubAllGlobals());

  for (const language of ['en', 'ar'] as const) {
    it.each(SCREENS)(`in ${language} names the screen of $route and nothing of its patient`, async (entry) => {
      renderScreen(<AppRouter />, { language, bootstrap: testBootstrap({ language }), session: testSession() });
      await act(() => appRouter().navigate({ href: entry.route, ignoreBlocker: true }));
      const name = language === 'ar' && entry.shown === 'name' ? MARKED.nameAr : MARKED.nameEn;
      // The patient is on the screen: in its text, or in the form's field.
      if (entry.shown === 'name') await screen.findAllByText(name, { exact: false });
      else await waitFor(() => expect(screen.getByDisplayValue(name)).toBeTruthy());
      await waitFor(() => expect(document.title).toBe(entry.title[language]));
      expect(Object.values(MARKED).filter((value) => document.title.includes(value))).toEqual([]);
    });
  }
});
