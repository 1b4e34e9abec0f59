import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { chartMeta } from '../../test/chart_fixtures';
import { held, installFakeBridge, whileDisabled, type FakeBridge } from '../../test/fake_bridge';
import { ScreenTitleContext } from '../../lib/routing/screen_title';
import { InRouter } from '../../test/in_router';
import { renderScreen } from '../../test/render_screen';
import { addDays, todayInZone } from '../../shared/format/calendar';
import type { Visit } from '../../shared/visits/visit_record';
import { detailsChange, openVisitOfToday } from './visit';
import { VisitDetailsCard } from './VisitDetailsCard';
import { VisitPage } from '../../pages/VisitPage';
import { VisitsTab } from './VisitsTab';

const today = todayInZone('Africa/Cairo');

function visitOf(overrides: Partial<Visit> = {}): Visit {
  return {
    id: 'v-1',
    patient: { id: 'p-1', fileNumber: 7, nameAr: 'سارة', nameEn: 'Sara' },
    appointmentId: null,
    doctorId: 'd1',
    chairId: null,
    visitDate: today,
    startedAt: null,
    endedAt: null,
    chiefComplaint: 'Pain',
    status: 'open',
    inChair: false,
    counts: { notes: 0, procedures: 0, images: 0 },
    ...overrides,
  };
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.answer('doctors_list', { ok: [{ id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: null }] });
  bridge.answer('doctor_for_me', { ok: null });
});

describe('visit details', () => {
  it.each([
    ['nothing changed', { doctorId: 'd1', chiefComplaint: 'Pain' }, 'd1', 'Pain', null],
    ['only spaces around the complaint', { doctorId: 'd1', chiefComplaint: '  Pain ' }, 'd1', 'Pain', null],
    ['an empty complaint over a stored null', { doctorId: '', chiefComplaint: '   ' }, null, null, null],
    [
      'a new doctor',
      { doctorId: '', chiefComplaint: 'Pain' },
      'd1',
      'Pain',
      { doctorId: null, chiefComplaint: 'Pain' },
    ],
    [
      'a new complaint',
      { doctorId: 'd1', chiefComplaint: ' Swelling ' },
      'd1',
      'Pain',
      { doctorId: 'd1', chiefComplaint: 'Swelling' },
    ],
    [
      'a cleared complaint',
      { doctorId: 'd1', chiefComplaint: ' ' },
      'd1',
      'Pain',
      { doctorId: 'd1', chiefComplaint: null },
    ],
  ])('%s', (_, values, doctorId, chiefComplaint, expected) => {
    expect(detailsChange({ doctorId, chiefComplaint }, values)).toEqual(expected);
  });

  it('sends nothing on blur until a value really changes, then the trimmed input', async () => {
    bridge.answer('visit_update', { ok: null });
    renderScreen(<VisitDetailsCard visit={visitOf()} />, { language: 'en' });
    const complaint = screen.getByLabelText('Chief complaint');
    fireEvent.focus(complaint);
    fireEvent.blur(complaint);
    fireEvent.change(complaint, { target: { value: '  Pain  ' } });
    fireEvent.blur(complaint);
    await waitFor(() => expect(bridge.count('doctors_list')).toBe(2));
    expect(bridge.count('visit_update')).toBe(0);
    fireEvent.change(complaint, { target: { value: ' Swelling ' } });
    fireEvent.blur(complaint);
    await waitFor(() => expect(bridge.count('visit_update')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'visit_update')?.args).toEqual({
      id: 'v-1',
      input: { doctorId: 'd1', chiefComplaint: 'Swelling' },
    });
  });

  // On a slow computer the next change comes while the last save and its
  // reread are still on their way; it is saved after them, even a change back
  // to what the visit held when the page was drawn.
  it.each([
    ['back to what the visit held', 'Pain'],
    ['to a third text', 'Throbbing'],
  ])('saves a change made while a save runs, %s', async (_, last) => {
    const first = held();
    bridge.answer('visit_update', () => (bridge.count('visit_update') === 1 ? first.answer() : { ok: null }));
    renderScreen(<VisitDetailsCard visit={visitOf()} />, { language: 'en' });
    const complaint = screen.getByLabelText<HTMLInputElement>('Chief complaint');
    fireEvent.change(complaint, { target: { value: 'Swelling' } });
    fireEvent.blur(complaint);
    await waitFor(() => expect(bridge.count('visit_update')).toBe(1));
    fireEvent.change(complaint, { target: { value: last } });
    fireEvent.blur(complaint);
    first.release({ ok: null });
    await waitFor(() => expect(bridge.count('visit_update')).toBe(2));
    expect(bridge.calls.filter((call) => call.command === 'visit_update').map((call) => call.args)).toEqual([
      { id: 'v-1', input: { doctorId: 'd1', chiefComplaint: 'Swelling' } },
      { id: 'v-1', input: { doctorId: 'd1', chiefComplaint: last } },
    ]);
    expect(complaint.value).toBe(last);
  });
});

describe('the stored doctor', () => {
  const ali = { id: 'd1', nameAr: 'د. علي', nameEn: 'Dr Ali', color: null };
  const mona = { id: 'd0', nameAr: 'د. منى', nameEn: 'Dr Mona', color: null };
  // Tabbing through the select and the complaint, changing only the complaint.
  async function tabThroughAndChangeComplaint() {
    const select = screen.getByLabelText('Doctor');
    fireEvent.focus(select);
    fireEvent.blur(select);
    const complaint = screen.getByLabelText('Chief complaint');
    fireEvent.change(complaint, { target: { value: 'Swelling' } });
    fireEvent.blur(complaint);
    await waitFor(() => expect(bridge.count('visit_update')).toBe(1));
    return bridge.calls.find((call) => call.command === 'visit_update')?.args;
  }

  it.each([
    ['the doctors arrive after the form', 'late', 'Dr Ali'],
    ['the doctor is no longer active', 'inactive', 'Dr Ali'],
  ])('stays chosen and saved when %s', async (_, kind, shown) => {
    const list = held();
    bridge.answer('doctors_list', (args) =>
      kind === 'late' ? list.answer() : { ok: args.includeInactive ? [mona, ali] : [mona] },
    );
    bridge.answer('visit_update', { ok: null });
    renderScreen(<VisitDetailsCard visit={visitOf()} />, { language: 'en' });
    const select = screen.getByLabelText<HTMLSelectElement>('Doctor');
    expect(select.value).toBe('d1');
    list.release({ ok: [mona, ali] });
    await waitFor(() => expect(select.selectedOptions[0]?.textContent).toBe(shown));
    expect(select.value).toBe('d1');
    expect(await tabThroughAndChangeComplaint()).toEqual({
      id: 'v-1',
      input: { doctorId: 'd1', chiefComplaint: 'Swelling' },
    });
  });

  it('is cleared only when the user chooses no doctor', async () => {
    bridge.answer('doctors_list', { ok: [ali] });
    bridge.answer('visit_update', { ok: null });
    renderScreen(<VisitDetailsCard visit={visitOf()} />, { language: 'en' });
    const select = screen.getByLabelText<HTMLSelectElement>('Doctor');
    await waitFor(() => expect(select.selectedOptions[0]?.textContent).toBe('Dr Ali'));
    fireEvent.change(select, { target: { value: '' } });
    fireEvent.blur(select);
    await waitFor(() => expect(bridge.count('visit_update')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'visit_update')?.args).toEqual({
      id: 'v-1',
      input: { doctorId: null, chiefComplaint: 'Pain' },
    });
  });
});

describe('visits tab', () => {
  it('opens today’s open visit, but starts a new one over yesterday’s', () => {
    const yesterday = visitOf({ id: 'v-0', visitDate: addDays(today, -1) });
    expect(openVisitOfToday([yesterday], today)).toBeNull();
    expect(openVisitOfToday([visitOf({ status: 'closed' }), yesterday], today)).toBeNull();
    expect(openVisitOfToday([yesterday, visitOf()], today)?.id).toBe('v-1');
  });

  it.each([
    [[visitOf()], false, ["Open today's visit"]],
    [[visitOf({ visitDate: addDays(today, -1) })], false, ['Start a visit']],
    [[visitOf()], true, []],
  ])('shows the right button for %#', async (visits, locked, buttons) => {
    bridge.answer('visits_list', { ok: visits });
    renderScreen(
      <InRouter href="/p" routes={[{ path: '/p', component: () => <VisitsTab patientId="p-1" locked={locked} /> }]} />,
      { language: 'en' },
    );
    await screen.findByText('0 procedures · 0 notes · 0 images');
    expect(
      screen
        .queryAllByRole('button')
        .map((button) => button.textContent)
        .filter((text) => text === 'Start a visit' || text === "Open today's visit"),
    ).toEqual(buttons);
  });

  it('keeps a refusal inside the start dialog', async () => {
    bridge.answer('visits_list', { ok: [] });
    bridge.answer('visit_create', {
      error: { code: 'visit_already_open', message: 'validation failed: visit_already_open' },
    });
    renderScreen(
      <InRouter href="/p" routes={[{ path: '/p', component: () => <VisitsTab patientId="p-1" locked={false} /> }]} />,
      { language: 'en' },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Start a visit' }));
    fireEvent.change(screen.getByLabelText('Chief complaint'), { target: { value: '  Toothache ' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Start a visit' }).at(-1)!);
    const dialog = await screen.findByRole('dialog');
    await waitFor(() =>
      expect(dialog.textContent).toContain('This patient already has an open visit today. Open it instead.'),
    );
    expect(bridge.calls.find((call) => call.command === 'visit_create')?.args).toEqual({
      patientId: 'p-1',
      input: { doctorId: null, chiefComplaint: 'Toothache' },
    });
  });
});

describe('visit page', () => {
  const page = () =>
    renderScreen(<InRouter href="/visits/v-1" routes={[{ path: '/visits/$id', component: VisitPage }]} />, {
      language: 'en',
    });
  beforeEach(() => {
    bridge.answer('alerts_get', { ok: { auto: [], manual: [] } });
    bridge.answer('patients_get', { ok: { id: 'p-1', dateOfBirth: null } });
    bridge.answer('chart_meta', { ok: chartMeta() });
    bridge.answer('chart_get', { ok: [] });
    bridge.answer('plan_tooth_marks', { ok: [{ tooth: 16, total: 2, done: 0 }] });
    bridge.answer('notes_for_visit', { ok: [] });
    bridge.answer('images_for_visit', { ok: [] });
  });

  it('shows the not-found box for any failure of the visit', async () => {
    bridge.answer('visit_get', { error: { code: 'internal', message: 'disk' } });
    page();
    await screen.findByText('This item no longer exists (it may have been deleted).');
  });

  it.each([
    [{ notes: 0, procedures: 0, images: 0 }, true],
    [{ notes: 0, procedures: 1, images: 0 }, false],
    [{ notes: 0, procedures: 0, images: 1 }, false],
  ])('offers the remove button for counts %j: %s', async (counts, removable) => {
    bridge.answer('visit_get', { ok: visitOf({ counts }) });
    page();
    await screen.findByRole('button', { name: 'Close visit' });
    expect(screen.queryByRole('button', { name: 'Remove visit' }) !== null).toBe(removable);
  });

  it('shows the panels in order, the plan marks and the procedures place', async () => {
    bridge.answer('visit_get', { ok: visitOf({ status: 'closed', appointmentId: 'a-1' }) });
    page();
    await screen.findByRole('button', { name: 'Reopen visit' });
    expect(screen.getByText('From an appointment')).toBeTruthy();
    await waitFor(() => expect(document.querySelector('[data-tooth="16"] [data-mark-badge="open"]')).toBeTruthy());
    expect([...document.querySelectorAll('[data-panel]')].map((panel) => panel.getAttribute('data-panel'))).toEqual([
      'details',
      'chart',
      'procedures',
      'notes',
      'images',
    ]);
    expect(
      within(document.querySelector<HTMLElement>('[data-panel="procedures"]')!).getByRole('heading', {
        name: 'Procedures',
      }),
    ).toBeTruthy();
  });

  it('records work on the tooth chosen on the chart', async () => {
    bridge.answer('visit_get', { ok: visitOf({}) });
    bridge.answer('procedures_list', {
      ok: [
        {
          id: 'ext',
          nameAr: null,
          nameEn: 'Extraction',
          code: null,
          defaultDurationMin: 30,
          defaultPricePt: 40_000,
          categoryId: null,
          scope: 'tooth',
          chartEffect: null,
          active: true,
          vatExempt: false,
        },
      ],
    });
    bridge.answer('procedure_categories_list', { ok: [] });
    page();
    await waitFor(() => expect(document.querySelector('[data-tooth="16"]')).toBeTruthy());
    fireEvent.click(document.querySelector<HTMLElement>('[data-tooth="16"]')!);
    fireEvent.click(await screen.findByRole('button', { name: 'Record another procedure' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByRole('option', { name: /Extraction/ });
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Procedure' }), { target: { value: 'ext' } });
    expect((within(dialog).getByRole('combobox', { name: 'Tooth' }) as HTMLSelectElement).value).toBe('16');
  });

  it('keeps the focus on the status button through “Close visit” and “Reopen visit”', async () => {
    let status: Visit['status'] = 'open';
    bridge.answer('visit_get', () => ({ ok: visitOf({ status }) }));
    bridge.answer(
      'visit_set_status',
      whileDisabled((args) => {
        status = args.status as Visit['status'];
        return { ok: null };
      }),
    );
    page();
    for (const [from, to] of [
      ['Close visit', 'Reopen visit'],
      ['Reopen visit', 'Close visit'],
    ]) {
      const button = await screen.findByRole('button', { name: from });
      button.focus();
      fireEvent.click(button);
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: to })));
    }
  });

  it.each([false, true])('leaves a visit only to be read while its file is in the trash: %s', async (trashed) => {
    bridge.answer('visit_get', { ok: visitOf({ patientTrashed: trashed }) });
    page();
    const complaint = await screen.findByLabelText<HTMLInputElement>('Chief complaint');
    const newNote = await screen.findByRole<HTMLButtonElement>('button', { name: 'New note' });
    expect(complaint.matches(':disabled')).toBe(trashed);
    expect(newNote.matches(':disabled')).toBe(trashed);
    expect(screen.queryByRole('button', { name: 'Close visit' }) === null).toBe(trashed);
    expect(screen.queryByRole('button', { name: 'Remove visit' }) === null).toBe(trashed);
    const notice = document.querySelector('[data-visit-read-only]');
    expect(notice?.textContent ?? null).toBe(
      trashed
        ? 'The patient file is in the Trash, so this visit can only be read.Restore the file from the Trash first.'
        : null,
    );
  });

  it('names the document after the visit: the word and its date, never the patient', async () => {
    bridge.answer('visit_get', { ok: visitOf({ visitDate: '2025-03-01' }) });
    const titles: (string | null)[] = [];
    renderScreen(
      <ScreenTitleContext.Provider value={(title) => titles.push(title)}>
        <InRouter href="/visits/v-1" routes={[{ path: '/visits/$id', component: VisitPage }]} />
      </ScreenTitleContext.Provider>,
      { language: 'en' },
    );
    await screen.findByRole('button', { name: 'Close visit' });
    expect(titles.at(-1)).toBe('Visit — 1 Mar 2025');
  });
});
