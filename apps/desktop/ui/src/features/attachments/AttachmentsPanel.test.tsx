import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { sizeText } from '../../shared/format/size';
import { zoomIn, zoomOut, type Attachment } from './attachment';
import { AttachmentsPanel } from './AttachmentsPanel';

// pdf.js needs a real canvas; the browser tests draw with it.
vi.mock('./PdfView', () => ({
  PdfView: ({ bytes, title }: { bytes: Uint8Array; title: string }) => (
    <div role="document" aria-label={title} data-bytes={bytes.length} />
  ),
}));

function item(id: string, change: Partial<Attachment> = {}): Attachment {
  return {
    id,
    patientId: 'p-1',
    kind: 'image',
    mime: 'image/jpeg',
    viewMime: 'image/jpeg',
    sizeBytes: 1536,
    originalName: `${id}.jpg`,
    title: id,
    notes: null,
    createdAt: Date.UTC(2025, 0, 31, 10, 0),
    createdByName: 'sara',
    available: true,
    ...change,
  };
}

describe('attachment rules', () => {
  it('writes sizes in bytes, whole kilobytes or megabytes, and bounds the zoom', () => {
    expect([0, 125, 1023, 1024, 1536, 1_048_000, 1_048_576, 1_600_000, 52_428_800].map(sizeText)).toEqual([
      '0 B',
      '125 B',
      '1023 B',
      '1 KB',
      '2 KB',
      '1023 KB',
      '1 MB',
      '1.5 MB',
      '50 MB',
    ]);
    let zoom = 1;
    const ins: number[] = [];
    for (let n = 0; n < 11; n += 1) ins.push((zoom = zoomIn(zoom)));
    expect(ins[8]).toBeLessThan(8);
    expect([ins[9], ins[10]]).toEqual([8, 8]);
    zoom = 1;
    const outs: number[] = [];
    for (let n = 0; n < 8; n += 1) outs.push((zoom = zoomOut(zoom)));
    expect(outs[5]).toBeGreaterThan(0.25);
    expect([outs[6], outs[7]]).toEqual([0.25, 0.25]);
  });
});

describe('attachments panel', () => {
  let bridge: FakeBridge;
  let items: Attachment[];
  beforeEach(() => {
    bridge = installFakeBridge();
    items = [];
    bridge.answer('attachments_list', () => ({ ok: items }));
    bridge.answer('attachment_read', { bytes: new Uint8Array([1, 2, 3]) });
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:shown'), revokeObjectURL: vi.fn() }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (locked = false, language: 'ar' | 'en' = 'en') =>
    renderScreen(<AttachmentsPanel patientId="p-1" locked={locked} />, {
      language,
      bootstrap: testBootstrap({ digits: 'arab' }),
    });
  const tile = async (id: string) => {
    await screen.findByRole('list');
    return document.querySelector(`li[data-attachment="${id}"]`) as HTMLElement;
  };

  it('shows the empty box, and a locked file offers only viewing and copies', async () => {
    const { unmount } = show();
    expect(await screen.findByText('No attachments yet. Add X-rays, photos, reports or other documents.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add files' })).toBeTruthy();
    unmount();
    items = [item('scan')];
    show(true);
    const shown = await tile('scan');
    expect(screen.queryByRole('button', { name: 'Add files' })).toBeNull();
    expect(within(shown).queryByRole('button', { name: /^Rename/ })).toBeNull();
    expect(within(shown).queryByRole('button', { name: /^Delete/ })).toBeNull();
    expect(within(shown).getByRole('button', { name: 'Save a copy — scan' })).toBeTruthy();
  });

  it('tells who added a file, when, and its size in Latin digits', async () => {
    items = [
      item('scan', { notes: 'before implant' }),
      item('blank', { title: null, originalName: null, createdByName: null, sizeBytes: 500 }),
    ];
    show();
    const scan = await tile('scan');
    expect(scan.textContent).toContain('before implant');
    expect(scan.textContent).toMatch(/Added .*٢٠٢٥.* by sara · 2 KB/);
    const blank = await tile('blank');
    expect(
      within(blank)
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-label')),
    ).toEqual(['', 'Save a copy', 'Rename', 'Delete']);
    expect(
      within(scan)
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-label')),
    ).toEqual(['scan', 'Save a copy — scan', 'Rename — scan', 'Delete — scan']);
    expect(blank.textContent).toContain('by — · 500 B');
  });

  it('adds files and counts them, and says nothing when the dialog is cancelled', async () => {
    let count = 0;
    bridge.answer('attachments_add', () => ({ ok: count }));
    show();
    const add = await screen.findByRole('button', { name: 'Add files' });
    fireEvent.click(add);
    await waitFor(() => expect(bridge.count('attachments_add')).toBe(1));
    expect(bridge.calls.find((c) => c.command === 'attachments_add')?.args).toEqual({
      patientId: 'p-1',
      title: 'Add files',
    });
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByText(/added/)).toBeNull();

    count = 3;
    items = [item('a'), item('b'), item('c')];
    fireEvent.click(add);
    expect(await screen.findByText('3 files added')).toBeTruthy();
    expect(await tile('c')).toBeTruthy();

    bridge.answer('attachments_add', {
      error: { code: 'file_too_large', message: 'validation failed: file_too_large' },
    });
    fireEvent.click(add);
    expect(await screen.findByText('Files can be at most 50 MB.')).toBeTruthy();
  });

  it('views an image with zoom, a PDF through pdf.js and other kinds with a notice', async () => {
    items = [
      item('photo'),
      item('report', { kind: 'pdf', viewMime: 'application/pdf', title: null }),
      item('letter', { kind: 'document' }),
    ];
    show();
    fireEvent.click(within(await tile('photo')).getByRole('button', { name: 'photo' }));
    let dialog = await screen.findByRole('dialog');
    const image = await within(dialog).findByRole('img');
    expect(image.getAttribute('src')).toBe('blob:shown');
    expect(bridge.count('attachment_read')).toBe(1);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Zoom in' }));
    expect(image.getAttribute('data-zoom')).toBe('1.25');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Fit to window' }));
    expect(image.getAttribute('data-zoom')).toBe('1');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(within(await tile('report')).getByRole('button', { name: 'report.jpg' }));
    dialog = await screen.findByRole('dialog');
    const pdf = await within(dialog).findByRole('document', { name: 'PDF' });
    expect(pdf.getAttribute('data-bytes')).toBe('3');
    expect(dialog.querySelector('iframe, embed, object')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(within(await tile('letter')).getByRole('button', { name: 'letter' }));
    expect(await screen.findByText(/This file type can't be shown here/)).toBeTruthy();
  });

  it('offers to fetch a file that is not on this device', async () => {
    items = [item('away', { available: false })];
    bridge.answer('blob_fetch', {
      error: { code: 'sync_not_configured', message: 'validation failed: sync_not_configured' },
    });
    show();
    const away = await tile('away');
    expect(away.textContent).toContain('Not on this device yet');
    expect((within(away).getByRole('button', { name: 'Save a copy — away' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(away).getByRole('button', { name: 'away' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Fetch it now' }));
    expect(await within(dialog).findByText('Cloud sync is not set up on this device yet.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'blob_fetch')?.args).toEqual({ kind: 'attachment', id: 'away' });
    expect(bridge.count('attachment_read')).toBe(0);
  });

  it('renames with a required title and blank notes as null', async () => {
    items = [item('scan', { notes: 'old' })];
    bridge.answer('attachment_rename', { ok: null });
    show();
    fireEvent.click(within(await tile('scan')).getByRole('button', { name: 'Rename — scan' }));
    const dialog = await screen.findByRole('dialog');
    const title = within(dialog).getByLabelText('Title');
    expect(document.activeElement).toBe(title);
    fireEvent.change(title, { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await within(dialog).findByText('Enter a title.')).toBeTruthy();
    expect(bridge.count('attachment_rename')).toBe(0);

    fireEvent.change(title, { target: { value: '  Panoramic ' } });
    fireEvent.change(within(dialog).getByLabelText('Notes'), { target: { value: '  ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Saved')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'attachment_rename')?.args).toEqual({
      id: 'scan',
      title: 'Panoramic',
      notes: null,
    });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('asks before moving a file to the trash', async () => {
    items = [item('scan')];
    bridge.answer('attachment_delete', { ok: null });
    show();
    fireEvent.click(within(await tile('scan')).getByRole('button', { name: 'Delete — scan' }));
    let dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Move “scan” to the Trash?');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('attachment_delete')).toBe(0);

    fireEvent.click(within(await tile('scan')).getByRole('button', { name: 'Delete — scan' }));
    dialog = await screen.findByRole('dialog');
    items = [];
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' })));
    expect(await screen.findByText('Moved to Trash. You can restore it from the Trash screen.')).toBeTruthy();
    expect(await screen.findByText(/No attachments yet/)).toBeTruthy();
  });

  it('after a delete the focus goes to the next card’s Delete, then the last one’s, then "Add files"', async () => {
    items = [item('a'), item('b'), item('c')];
    bridge.answer('attachment_delete', { ok: null });
    show();
    const remove = async (id: string) => {
      fireEvent.click(within(await tile(id)).getByRole('button', { name: `Delete — ${id}` }));
      const dialog = await screen.findByRole('dialog');
      items = items.filter((shown) => shown.id !== id);
      await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' })));
      await waitFor(() => expect(document.querySelector(`li[data-attachment="${id}"]`)).toBeNull());
    };
    await remove('b');
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('Delete — c'));
    await remove('c');
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('Delete — a'));
    await remove('a');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add files' })));
  });
});
