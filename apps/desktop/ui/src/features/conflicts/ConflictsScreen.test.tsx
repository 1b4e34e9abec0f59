import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatDateTime } from '../../shared/format/datetime';
import { installFakeBridge, type FakeAnswer, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import {
  ConflictsScreen,
  type ConflictAppointment,
  type NumberConflict,
  type OverwrittenValue,
  type ScheduleConflict,
} from './ConflictsScreen';

const EN = { lang: 'en' as const, digits: 'latn' as const, timeZone: 'Africa/Cairo' };
const AT = Date.UTC(2030, 2, 4, 8, 0);
const HALF_HOUR = 1_800_000;

function appointment(id: string, change: Partial<ConflictAppointment> = {}): ConflictAppointment {
  return {
    id,
    patient: 'Mona Adel',
    doctor: 'Dr Sara',
    chair: 'Chair 1',
    startAt: AT,
    endAt: AT + HALF_HOUR,
    status: 'booked',
    ...change,
  };
}

function InRouter() {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/conflicts', component: ConflictsScreen }),
      createRoute({ getParentRoute: () => root, path: '/calendar', component: () => <p>calendar</p> }),
      createRoute({ getParentRoute: () => root, path: '/duplicates', component: () => <p>duplicates</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/conflicts'] }),
  });
  return <RouterProvider router={router} />;
}

describe('conflicts screen', () => {
  let bridge: FakeBridge;
  let counts: Record<string, number>;
  let schedule: ScheduleConflict[];
  let numbers: NumberConflict[];
  let overwritten: OverwrittenValue[];
  beforeEach(() => {
    bridge = installFakeBridge();
    counts = { overwritten: 0, schedule: 0, numbers: 0, duplicates: 0 };
    schedule = [];
    numbers = [];
    overwritten = [];
    bridge.answer('conflicts_counts', () => ({ ok: counts }));
    bridge.answer('conflicts_schedule', () => ({ ok: schedule }));
    bridge.answer('conflicts_numbers', () => ({ ok: numbers }));
    bridge.answer('conflicts_overwritten', () => ({ ok: overwritten }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (language: 'ar' | 'en' = 'en') =>
    renderScreen(<InRouter />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const tab = (name: RegExp | string) => screen.getByRole('tab', { name });
  const badges = () =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-badge]')].map((b) => [b.getAttribute('data-badge'), b.textContent]),
    );

  it('shows the counts on the tabs, moves along them by the arrow keys and links to the duplicates only when there are some', async () => {
    counts = { schedule: 2, numbers: 1, overwritten: 5, duplicates: 3 };
    const { unmount } = show();
    await waitFor(() => expect(badges()).toEqual({ schedule: '2', numbers: '1', overwritten: '5' }));
    expect(screen.getByRole('link', { name: '3 possible duplicate files to review' }).getAttribute('href')).toBe(
      '/duplicates',
    );
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Overlapping appointments2',
      'Repeated numbers1',
      'Overwritten values5',
    ]);
    expect(tab(/Overlapping/).getAttribute('aria-selected')).toBe('true');
    // One Tab stop, moved along by the arrow keys.
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    tab(/Overlapping/).focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(tab(/Repeated numbers/));
    expect(tab(/Repeated numbers/).getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(tab(/Overwritten/).getAttribute('aria-selected')).toBe('true');
    unmount();

    counts = { overwritten: 0, schedule: 0, numbers: 0, duplicates: 0 };
    show('ar');
    expect(await screen.findByText('لا توجد مواعيد متداخلة.')).toBeTruthy();
    expect(badges()).toEqual({});
    expect(screen.queryByRole('link', { name: /ملفات محتمل تكرارها/ })).toBeNull();
    expect(screen.getByRole('heading', { name: 'للمراجعة بعد المزامنة' })).toBeTruthy();
  });

  it('describes both appointments of a schedule conflict', async () => {
    schedule = [
      {
        id: 's-1',
        conflictOn: 'doctor',
        a: appointment('a-1'),
        b: appointment('b-1', { patient: null, chair: null, endAt: null, status: 'someday' }),
        stillOverlapping: true,
      },
      {
        id: 's-2',
        conflictOn: 'both',
        a: appointment('a-2', { startAt: null, endAt: null, doctor: null, chair: null, status: null }),
        b: appointment('gone', { patient: null, doctor: null, chair: null, startAt: null, endAt: null, status: null }),
        stillOverlapping: false,
      },
    ];
    show();
    const first = await screen.findByText('Same doctor');
    const card = first.closest('li') as HTMLElement;
    const [a, b] = card.querySelectorAll('[data-appointment]');
    const start = formatDateTime(AT, EN);
    const end = formatDateTime(AT + HALF_HOUR, EN, { dateStyle: undefined });
    expect(a.textContent).toBe(`Mona Adel${start} – ${end}Dr Sara · Chair 1Booked`);
    expect(b.textContent).toBe(`(no patient)${start}Dr Sarasomeday`);
    expect(within(card).queryByText('No longer overlapping')).toBeNull();

    const second = document.querySelector('li[data-conflict="s-2"]') as HTMLElement;
    expect(within(second).getByText('Same doctor and chair')).toBeTruthy();
    expect(within(second).getByText('No longer overlapping')).toBeTruthy();
    expect([...second.querySelectorAll('[data-appointment]')].map((e) => e.textContent)).toEqual([
      'Mona Adel—',
      '(no patient)—',
    ]);
    expect(within(second).getByRole('button', { name: 'Ignore' })).toBeTruthy();
    expect(within(second).getByRole('button', { name: 'Sorted out' })).toBeTruthy();
    expect(within(second).getByRole('link', { name: 'Open the calendar' }).getAttribute('href')).toBe('/calendar');
  });

  it('closes a schedule conflict and lowers the counts, or keeps the card on a failure', async () => {
    schedule = [
      { id: 's-1', conflictOn: 'chair', a: appointment('a-1'), b: appointment('b-1'), stillOverlapping: true },
    ];
    counts = { schedule: 1, numbers: 0, overwritten: 0, duplicates: 0 };
    let reply: FakeAnswer = { error: { code: 'not_found', message: 'not found' } };
    bridge.answer('conflicts_schedule_resolve', () => reply);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Ignore' }));
    expect(await screen.findByText('This item no longer exists (it may have been deleted).')).toBeTruthy();
    expect(document.querySelector('li[data-conflict="s-1"]')).toBeTruthy();

    reply = { ok: null };
    schedule = [];
    counts = { schedule: 0, numbers: 0, overwritten: 0, duplicates: 0 };
    fireEvent.click(screen.getByRole('button', { name: 'Sorted out' }));
    expect(await screen.findByText('No overlapping appointments.')).toBeTruthy();
    await waitFor(() => expect(badges()).toEqual({}));
    expect(bridge.calls.filter((c) => c.command === 'conflicts_schedule_resolve').map((c) => c.args)).toEqual([
      { id: 's-1', ignored: true },
      { id: 's-1', ignored: false },
    ]);
  });

  it.each([
    ['schedule', 2, 'the next card’s “Sorted out”'],
    ['schedule', 1, 'the heading'],
    ['numbers', 2, 'the next card’s “Mark as sorted out”'],
    ['numbers', 1, 'the heading'],
  ] as const)('hands the focus on once a %s conflict of %i is sorted out: %s', async (kind, many, _target) => {
    const ids = ['c-1', 'c-2'].slice(0, many);
    schedule =
      kind === 'schedule'
        ? ids.map((id) => ({
            id,
            conflictOn: 'chair',
            a: appointment(`a-${id}`),
            b: appointment(`b-${id}`),
            stillOverlapping: true,
          }))
        : [];
    numbers =
      kind === 'numbers'
        ? ids.map((id) => ({ id, series: 'invoice', number: `INV-${id}`, records: [{ id: 'i-1', label: 'INV' }] }))
        : [];
    const settle = (args: Record<string, unknown>) => {
      schedule = schedule.filter((entry) => entry.id !== args.id);
      numbers = numbers.filter((entry) => entry.id !== args.id);
      return { ok: null };
    };
    bridge.answer('conflicts_schedule_resolve', settle);
    bridge.answer('conflicts_number_resolve', settle);
    const action = kind === 'schedule' ? 'Sorted out' : 'Mark as sorted out';
    show();
    if (kind === 'numbers') fireEvent.click(await screen.findByRole('tab', { name: /Repeated numbers/ }));
    const card = (id: string) =>
      waitFor(() => {
        const found = document.querySelector<HTMLElement>(`li[data-conflict="${id}"]`);
        if (!found) throw new Error(`no card ${id}`);
        return found;
      });
    const button = within(await card('c-1')).getByRole('button', { name: action });
    button.focus();
    fireEvent.click(button);
    if (kind === 'numbers') {
      fireEvent.change(await screen.findByRole('textbox', { name: 'How was it sorted out?' }), {
        target: { value: 'Renumbered' },
      });
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    }
    await waitFor(() => expect(document.querySelector('li[data-conflict="c-1"]')).toBeNull());
    const target =
      many > 1
        ? within(await card('c-2')).getByRole('button', { name: action })
        : screen.getByRole('heading', { level: 1, name: 'To review after syncing' });
    await waitFor(() => expect(document.activeElement).toBe(target));
  });

  it('resolves a repeated number with the note as typed, showing a refusal inside the dialog', async () => {
    numbers = [
      {
        id: 'n-1',
        series: 'invoice',
        number: 'INV-0007',
        records: [
          { id: 'i-1', label: 'INV-0007' },
          { id: 'i-2', label: 'invoices 0194c000' },
        ],
      },
    ];
    const notes: unknown[] = [];
    bridge.answer('conflicts_number_resolve', (args) => {
      notes.push(args.resolution);
      return String(args.resolution).trim() === ''
        ? { error: { code: 'resolution_required', message: 'validation failed: resolution_required' } }
        : { ok: null };
    });
    show();
    fireEvent.click(await screen.findByRole('tab', { name: /Repeated numbers/ }));
    const card = (await screen.findByText('Invoice number')).closest('li') as HTMLElement;
    const number = card.querySelector('bdi[dir="ltr"]');
    expect(number?.textContent).toBe('INV-0007');
    expect([...card.querySelectorAll('ul li')].map((li) => li.textContent)).toEqual(['INV-0007', 'invoices 0194c000']);

    fireEvent.click(within(card).getByRole('button', { name: 'Mark as sorted out' }));
    const note = await screen.findByRole('textbox', { name: 'How was it sorted out?' });
    expect(screen.getByText(/the second file was renumbered by hand/)).toBeTruthy();
    fireEvent.change(note, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Write a short note about how it was resolved.')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'How was it sorted out?' }) as HTMLTextAreaElement).value).toBe('   ');

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(within(card).getByRole('button', { name: 'Mark as sorted out' }));
    const fresh = (await screen.findByRole('textbox', { name: 'How was it sorted out?' })) as HTMLTextAreaElement;
    expect(fresh.value).toBe('');
    expect(screen.queryByText('Write a short note about how it was resolved.')).toBeNull();

    numbers = [];
    fireEvent.change(fresh, { target: { value: ' Renumbered the second invoice ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('No repeated numbers.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(notes).toEqual(['   ', ' Renumbered the second invoice ']);
    expect(bridge.calls.filter((c) => c.command === 'conflicts_number_resolve').at(-1)?.args).toEqual({
      id: 'n-1',
      resolution: ' Renumbered the second invoice ',
    });
  });

  it('shows overwritten values decoded, with raw field names and an unknown device', async () => {
    overwritten = [
      {
        id: 'o-1',
        record: '12 - Mona',
        field: 'name_en',
        lostValue: '"Mona Adel"',
        currentValue: '"Mona Samir"',
        writtenAt: AT,
        writtenOn: 'Front desk',
      },
      {
        id: 'o-2',
        record: 'patients 0194c000',
        field: 'file_number',
        lostValue: '42',
        currentValue: 'null',
        writtenAt: AT,
        writtenOn: null,
      },
      { id: 'o-3', record: 'Mona', field: '', lostValue: null, currentValue: null, writtenAt: AT, writtenOn: null },
    ];
    show();
    fireEvent.click(await screen.findByRole('tab', { name: /Overwritten values/ }));
    expect(await screen.findByText(/Two people changed the same field/)).toBeTruthy();
    const item = (id: string) => document.querySelector(`li[data-overwritten="${id}"]`) as HTMLElement;
    await waitFor(() => expect(item('o-1')).toBeTruthy());
    const when = formatDateTime(AT, EN);
    expect(item('o-1').textContent).toBe(
      `12 - MonaEnglish nameOverwritten: Mona AdelKept: Mona SamirWritten ${when} on Front desk`,
    );
    expect(item('o-2').textContent).toBe(`patients 0194c000file_numberOverwritten: 42Kept: —Written ${when} on ?`);
    expect(item('o-3').querySelector('[data-part="lost"]')?.textContent).toBe('Overwritten: —');
  });

  it('keeps a panel loading while its list fails, and fetches a list each time its tab is shown', async () => {
    bridge.answer('conflicts_numbers', { error: { code: 'internal', message: 'ref-1' } });
    show();
    expect(await screen.findByText('No overlapping appointments.')).toBeTruthy();
    fireEvent.click(tab(/Repeated numbers/));
    await waitFor(() => expect(bridge.count('conflicts_numbers')).toBe(1));
    expect(screen.getByTestId('panel-loading')).toBeTruthy();
    expect(bridge.count('conflicts_overwritten')).toBe(0);
    fireEvent.click(tab(/Overlapping/));
    expect(await screen.findByText('No overlapping appointments.')).toBeTruthy();
    await waitFor(() => expect(bridge.count('conflicts_schedule')).toBe(2));
  });
});
