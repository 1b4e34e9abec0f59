import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
  useSearch,
} from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { DuplicatesScreen, type DuplicatePair, type PairPatient } from './DuplicatesScreen';

function file(id: string, fileNumber: number | null, change: Partial<PairPatient> = {}): PairPatient {
  return {
    id,
    fileNumber,
    nameAr: null,
    nameEn: `Patient ${id}`,
    dateOfBirth: null,
    nationalId: null,
    phone: null,
    ...change,
  };
}

function pair(id: string, a: PairPatient, b: PairPatient, reasons: DuplicatePair['reasons'] = []): DuplicatePair {
  return { id, a, b, score: 1000, reasons };
}

function MergeProbe() {
  return <p data-testid="merge">{JSON.stringify(useSearch({ strict: false }))}</p>;
}

function InRouter() {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/duplicates', component: DuplicatesScreen }),
      createRoute({ getParentRoute: () => root, path: '/merge', component: MergeProbe }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: () => <p>file</p> }),
    ]),
    history: createMemoryHistory({ initialEntries: ['/duplicates'] }),
  });
  return <RouterProvider router={router} />;
}

describe('duplicates screen', () => {
  let bridge: FakeBridge;
  let pairs: DuplicatePair[];
  beforeEach(() => {
    bridge = installFakeBridge();
    pairs = [];
    bridge.answer('duplicates_list', () => ({ ok: pairs }));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const show = (language: 'ar' | 'en' = 'en') =>
    renderScreen(<InRouter />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const card = async (id: string) => {
    await screen.findByRole('list');
    return document.querySelector(`li[data-pair="${id}"]`) as HTMLElement;
  };
  const order = (element: HTMLElement) =>
    [...element.querySelectorAll('[data-patient]')].map((e) => e.getAttribute('data-patient'));

  it('puts the smaller file number first and merges into it', async () => {
    pairs = [
      pair('d-1', file('p120', 120), file('p45', 45)),
      pair('d-2', file('pa', null), file('pb', 7)),
      pair('d-3', file('qa', null), file('qb', null)),
    ];
    show();
    expect(order(await card('d-1'))).toEqual(['p45', 'p120']);
    expect(order(await card('d-2'))).toEqual(['pb', 'pa']);
    expect(order(await card('d-3'))).toEqual(['qa', 'qb']);
    expect((await card('d-3')).textContent).toContain('— Patient qa');
    fireEvent.click(within(await card('d-1')).getByRole('button', { name: 'Review and merge' }));
    expect(JSON.parse((await screen.findByTestId('merge')).textContent ?? '')).toEqual({
      survivor: 'p45',
      merged: 'p120',
    });
  });

  it('names each reason and gives ages in the clinic time zone', async () => {
    // 23:30 UTC on 9 March is already 10 March in Cairo.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2025, 2, 9, 23, 30));
    pairs = [
      pair(
        'd-1',
        file('p1', 1, { dateOfBirth: '2000-03-10', phone: '01001234567', nationalId: '29001010123467' }),
        file('p2', 2, { dateOfBirth: '2030-01-01' }),
        [
          { kind: 'nationalId' },
          { kind: 'phone', national: '01001234567' },
          { kind: 'name', similarity: 86 },
          { kind: 'birthDate' },
        ],
      ),
    ];
    show();
    const shown = await card('d-1');
    expect(shown.textContent).toContain('Same national IDSame phone 01001234567Similar name (86%)Same date of birth');
    const [first, second] = shown.querySelectorAll('[data-patient]');
    expect(first.textContent).toContain('25 years');
    expect(second.querySelector('div:nth-child(2)')?.textContent).toBe('');
  });

  it('marks a pair as two people, or keeps it when that fails', async () => {
    pairs = [pair('d-1', file('p1', 1), file('p2', 2))];
    let dismissal: { ok: null } | { error: { code: string; message: string } } = {
      error: { code: 'not_found', message: 'not found' },
    };
    bridge.answer('duplicates_dismiss', () => dismissal);
    show();
    fireEvent.click(within(await card('d-1')).getByRole('button', { name: 'Not the same person' }));
    expect(await screen.findByText('This item no longer exists (it may have been deleted).')).toBeTruthy();
    expect(await card('d-1')).toBeTruthy();

    dismissal = { ok: null };
    const before = bridge.count('duplicates_list');
    const button = within(await card('d-1')).getByRole('button', { name: 'Not the same person' });
    pairs = [];
    fireEvent.click(button);
    expect(await screen.findByText('Marked as different people')).toBeTruthy();
    expect(bridge.count('duplicates_list')).toBeGreaterThan(before);
    expect(bridge.calls.find((c) => c.command === 'duplicates_dismiss')?.args).toEqual({ id: 'd-1' });
    await waitFor(() => expect(screen.getByText('No possible duplicates.')).toBeTruthy());
  });

  it('shows the empty panel for no pairs and for a failed load', async () => {
    const { unmount } = show('ar');
    expect(await screen.findByText('لا توجد ملفات مكررة محتملة.')).toBeTruthy();
    unmount();
    bridge.answer('duplicates_list', { error: { code: 'internal', message: 'abc123' } });
    show();
    expect(await screen.findByText('No possible duplicates.')).toBeTruthy();
  });
});
