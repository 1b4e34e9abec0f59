import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider, useParams } from '@tanstack/react-router';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { validateMergeSearch } from '../../lib/routing/search_params';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { defaultChoices, phonesLine, survivorOfPair, type MergePatient, type MergePreview } from './merge_rows';
import { MergeScreen } from './MergeScreen';

function patient(change: Partial<MergePatient> = {}): MergePatient {
  return {
    id: 'p-1',
    fileNumber: 1001,
    nameAr: 'منى خالد',
    nameEn: 'Mona Khaled',
    gender: 'f',
    dateOfBirth: '1990-05-01',
    nationalId: null,
    address: 'Cairo',
    categoryId: null,
    categoryNameAr: null,
    categoryNameEn: null,
    notes: null,
    phones: [{ national: '01001234567' }],
    ...change,
  };
}

const MOVES = { phones: 1, answers: 2, alerts: 0, attachments: 3, appointments: 0, clinical: 4 };

function preview(survivor: MergePatient, merged: MergePatient): MergePreview {
  return { survivor, merged, moves: MOVES };
}

function FileProbe() {
  const { id } = useParams({ strict: false }) as { id: string };
  return <p data-testid="file">{id}</p>;
}

function InRouter({ href }: { href: string }) {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: '/merge', component: MergeScreen, validateSearch: validateMergeSearch }),
      createRoute({ getParentRoute: () => root, path: '/patients/$id', component: FileProbe }),
    ]),
    history: createMemoryHistory({ initialEntries: [href] }),
  });
  return <RouterProvider router={router} />;
}

describe('merge rules', () => {
  it('starts a field on the merged side only where the kept file has nothing', () => {
    const survivor = patient({ nationalId: null, address: 'Cairo', notes: '' });
    const merged = patient({ id: 'p-2', nationalId: '29001010123467', address: 'Giza', notes: 'allergic', gender: null });
    expect(defaultChoices(preview(survivor, merged))).toEqual({
      nameAr: 'survivor',
      nameEn: 'survivor',
      gender: 'survivor',
      dateOfBirth: 'survivor',
      nationalId: 'merged',
      address: 'survivor',
      categoryId: 'survivor',
      notes: 'merged',
    });
  });

  it('lists each phone of both files once, the kept file first', () => {
    const survivor = patient({ phones: [{ national: '01001234567' }, { national: '0225551234' }] });
    const merged = patient({ id: 'p-2', phones: [{ national: '01111111111' }, { national: '01001234567' }] });
    expect(phonesLine(preview(survivor, merged))).toBe('01001234567  ·  0225551234  ·  01111111111');
  });

  it('keeps the smaller file number, a missing one last, the first on a tie', () => {
    const a = { id: 'a', fileNumber: 7 as number | null };
    const b = { id: 'b', fileNumber: 3 as number | null };
    const none = { id: 'n', fileNumber: null };
    expect(survivorOfPair(a, b).map((p) => p.id)).toEqual(['b', 'a']);
    expect(survivorOfPair(none, a).map((p) => p.id)).toEqual(['a', 'n']);
    expect(survivorOfPair(a, { id: 'c', fileNumber: 7 }).map((p) => p.id)).toEqual(['a', 'c']);
    expect(survivorOfPair(none, { id: 'm', fileNumber: null }).map((p) => p.id)).toEqual(['n', 'm']);
  });
});

describe('merge screen', () => {
  let bridge: FakeBridge;
  const survivor = patient({ nationalId: null });
  const merged = patient({
    id: 'p-2',
    fileNumber: 1002,
    nameEn: 'Mona K.',
    nationalId: '29001010123467',
    phones: [{ national: '01001234567' }, { national: '01111111111' }],
  });
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('merge_preview', (args) =>
      args.survivorId === args.mergedId
        ? { error: { code: 'merge_same_patient', message: 'validation failed: merge_same_patient' } }
        : { ok: args.survivorId === 'p-1' ? preview(survivor, merged) : preview(merged, survivor) },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (href: string, language: 'ar' | 'en' = 'en') =>
    renderScreen(<InRouter href={href} />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const row = (field: string) => document.querySelector(`tr[data-field="${field}"]`) as HTMLElement;
  const chosenSide = (field: string) => {
    const cells = row(field).querySelectorAll('td');
    return cells[0].hasAttribute('data-chosen') ? 'survivor' : 'merged';
  };

  it('shows only the not-found notice without a kept file', async () => {
    show('/merge');
    expect((await screen.findByRole('alert')).textContent).toBe('This item no longer exists (it may have been deleted).');
    expect(screen.queryByRole('table')).toBeNull();
  });

  it('asks for the other file and never offers the kept one', async () => {
    bridge.answer('patients_get', { ok: survivor });
    bridge.answer('patients_search', {
      ok: {
        items: [
          { id: 'p-1', fileNumber: 1001, nameAr: null, nameEn: 'Mona Khaled', dateOfBirth: null, nationalId: null, phone: null },
          { id: 'p-2', fileNumber: 1002, nameAr: null, nameEn: 'Mona K.', dateOfBirth: '2000-01-01', nationalId: '29001010123467', phone: '01111111111' },
        ],
      },
    });
    show('/merge?survivor=p-1');
    expect(await screen.findByText('Choose the file to merge with file 1001')).toBeTruthy();
    const search = screen.getByLabelText('Search by name, phone, national ID or file number');
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: '  mona ' } });
    const card = await screen.findByRole('button', { name: /Mona K\./ });
    expect(bridge.calls.find((c) => c.command === 'patients_search')?.args).toEqual({ query: 'mona', limit: 20 });
    expect(screen.queryByRole('button', { name: /Mona Khaled/ })).toBeNull();
    expect(card.textContent).toContain('years');
    fireEvent.click(card);
    await screen.findByRole('table');
    expect(bridge.calls.find((c) => c.command === 'merge_preview')?.args).toEqual({ survivorId: 'p-1', mergedId: 'p-2' });
  });

  it('sets the defaults, the phone row and the counts, and swaps the files', async () => {
    show('/merge?survivor=p-1&merged=p-2');
    await screen.findByRole('table');
    expect(chosenSide('nationalId')).toBe('merged');
    expect(chosenSide('nameEn')).toBe('survivor');
    expect(row('phones').querySelector('td')?.textContent).toBe('01001234567  ·  01111111111');
    expect(row('notes').textContent).toContain('(empty)');
    expect(screen.getByText(/Moving to the kept file: 1 phone numbers, 2 medical answers/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Swap files' }));
    await waitFor(() => expect(bridge.calls.at(-1)?.args).toEqual({ survivorId: 'p-2', mergedId: 'p-1' }));
    await waitFor(() => expect(chosenSide('nationalId')).toBe('survivor'));
    expect(row('phones').querySelector('td')?.textContent).toBe('01001234567  ·  01111111111');
  });

  it('shows why a preview fails instead of the table', async () => {
    show('/merge?survivor=p-1&merged=p-1', 'ar');
    expect((await screen.findByRole('alert')).textContent).toBe('اختر ملفين مختلفين.');
    expect(screen.queryByRole('table')).toBeNull();
  });

  it('merges after the confirmation with the chosen fields and opens the kept file', async () => {
    let answer: { ok: unknown } | { error: { code: string; message: string } } = {
      error: { code: 'name_required', message: 'validation failed: name_required' },
    };
    bridge.answer('merge_patients', () => answer);
    show('/merge?survivor=p-1&merged=p-2');
    await screen.findByRole('table');
    fireEvent.click(within(row('nameEn')).getAllByRole('radio')[1]);
    expect(chosenSide('nameEn')).toBe('merged');

    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Merge file 1002 into file 1001? This cannot be undone.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('merge_patients')).toBe(0);

    // A press focuses the button, as a browser's does.
    screen.getByRole('button', { name: 'Merge files' }).focus();
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Merge files' }));
    expect(await screen.findByText('Enter a name in Arabic or English.')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Merge files' })));
    expect(chosenSide('nameEn')).toBe('merged');
    expect(bridge.calls.find((c) => c.command === 'merge_patients')?.args).toEqual({
      survivorId: 'p-1',
      mergedId: 'p-2',
      choices: {
        nameAr: 'survivor',
        nameEn: 'merged',
        gender: 'survivor',
        dateOfBirth: 'survivor',
        nationalId: 'merged',
        address: 'survivor',
        categoryId: 'survivor',
        notes: 'survivor',
      },
    });

    answer = { ok: MOVES };
    fireEvent.click(screen.getByRole('button', { name: 'Merge files' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Merge files' }));
    expect((await screen.findByTestId('file')).textContent).toBe('p-1');
    expect(screen.getByText('Files merged')).toBeTruthy();
  });
});
