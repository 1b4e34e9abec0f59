import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import type { TrashItem } from './queries';
import { TrashScreen } from './TrashScreen';

const item = (id: string, change: Partial<TrashItem> = {}): TrashItem => ({
  tbl: 'patient_categories',
  id,
  label: `Category ${id}`,
  deletedAt: 1_700_000_000_000,
  deletedBy: 'u1',
  deletedByName: 'desk.one',
  ...change,
});

describe('trash screen', () => {
  let bridge: FakeBridge;
  let items: TrashItem[];
  beforeEach(() => {
    bridge = installFakeBridge();
    items = [item('c1'), item('x9', { tbl: 'mystery_table', label: null, deletedByName: null })];
    bridge.answer('trash_list', () => ({ ok: items }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (language: 'ar' | 'en' = 'en') =>
    renderScreen(<TrashScreen />, { language, bootstrap: testBootstrap({ digits: 'latn' }) });
  const row = (key: string) => document.querySelector(`tr[data-row="${key}"]`) as HTMLElement;

  it('names the table, shows a dash for a missing label or author', async () => {
    show();
    await screen.findByText('Category c1');
    expect(within(row('patient_categories:c1')).getByText('Patient categories')).toBeTruthy();
    expect(within(row('patient_categories:c1')).getByText('desk.one')).toBeTruthy();
    const unnamed = row('mystery_table:x9');
    expect(within(unnamed).getByText('mystery_table')).toBeTruthy();
    expect(within(unnamed).getAllByText('—')).toHaveLength(2);
  });

  it('restores at once, reloads the list and says so', async () => {
    bridge.answer('trash_restore', (args) => {
      items = items.filter((entry) => entry.id !== args.id);
      return { ok: null };
    });
    show();
    await screen.findByText('Category c1');
    fireEvent.click(within(row('patient_categories:c1')).getByRole('button', { name: 'Restore — Category c1' }));
    await screen.findByText('Restored');
    await waitFor(() => expect(screen.queryByText('Category c1')).toBeNull());
    expect(bridge.calls.find((call) => call.command === 'trash_restore')?.args).toEqual({
      tbl: 'patient_categories',
      id: 'c1',
    });
    // The focus goes to the restore button now in the row's place, then to the heading once the trash is empty.
    await waitFor(() =>
      expect(document.activeElement).toBe(
        within(row('mystery_table:x9')).getByRole('button', { name: 'Restore — mystery_table' }),
      ),
    );
    fireEvent.click(within(row('mystery_table:x9')).getByRole('button', { name: 'Restore — mystery_table' }));
    await screen.findByText('The Trash is empty.');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1 })));
  });

  it('shows a refused restore as its error text and keeps the row', async () => {
    bridge.answer('trash_restore', { error: { code: 'rule', message: 'the note is locked' } });
    show();
    await screen.findByText('Category c1');
    fireEvent.click(within(row('patient_categories:c1')).getByRole('button', { name: 'Restore — Category c1' }));
    await screen.findByText('The change was rejected by a data rule: the note is locked');
    expect(screen.getByText('Category c1')).toBeTruthy();
  });

  it('shows the empty text in Arabic', async () => {
    items = [];
    show('ar');
    await screen.findByText('سلة المحذوفات فارغة.');
  });
});
