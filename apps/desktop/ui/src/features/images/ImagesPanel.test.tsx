import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { fitScale, toggleTick, type ClinicalImage } from './image';
import { ImagesPanel } from './ImagesPanel';

function item(id: string, change: Partial<ClinicalImage> = {}): ClinicalImage {
  return {
    id,
    patientId: 'p-1',
    visitId: null,
    tooth: null,
    kind: 'xray',
    title: id,
    originalName: `${id}.jpg`,
    notes: null,
    takenOn: '2025-01-31',
    available: true,
    viewMime: 'image/jpeg',
    ...change,
  };
}

describe('image ticks', () => {
  it('keeps at most two, dropping the earliest', () => {
    expect(toggleTick(toggleTick(toggleTick([], 'a'), 'b'), 'c')).toEqual(['b', 'c']);
    expect(toggleTick(['a', 'b'], 'a')).toEqual(['b']);
  });
});

describe('fitting a picture to the stage', () => {
  it.each([
    // picture, stage, rotation, scale
    [[1600, 1200], [800, 480], 0, 0.4],
    [[1600, 1200], [800, 480], 90, 0.3],
    [[1600, 1200], [800, 480], 180, 0.4],
    [[400, 300], [800, 480], 0, 1],
    [[1600, 1200], [0, 0], 0, 1],
    [null, [800, 480], 0, 1],
  ] as const)('%j in %j turned %i° shows at %f', (picture, stage, rotate, scale) => {
    const size = (pair: readonly [number, number] | null) => (pair ? { width: pair[0], height: pair[1] } : null);
    expect(fitScale(size(picture), size(stage), rotate)).toBeCloseTo(scale);
  });
});

describe('images panel', () => {
  let bridge: FakeBridge;
  let items: ClinicalImage[];
  beforeEach(() => {
    bridge = installFakeBridge();
    items = [];
    bridge.answer('images_for_patient', () => ({ ok: items }));
    bridge.answer('images_for_visit', () => ({ ok: items }));
    bridge.answer('image_read', { bytes: new Uint8Array([1, 2, 3]) });
    bridge.answer('visits_list', {
      ok: [
        { id: 'v-old', visitDate: '2025-01-02', status: 'completed', chiefComplaint: null },
        { id: 'v-open', visitDate: '2025-02-03', status: 'open', chiefComplaint: 'Pain' },
      ],
    });
    bridge.answer('chart_meta', {
      ok: {
        numbering: 'fdi',
        teeth: [
          { fdi: 11, text: '11' },
          { fdi: 36, text: '36' },
        ],
      },
    });
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:shown'), revokeObjectURL: vi.fn() }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (props: { locked?: boolean; visitId?: string } = {}, language: 'ar' | 'en' = 'en') =>
    renderScreen(<ImagesPanel patientId="p-1" {...props} />, { language });
  const card = async (id: string) => {
    await screen.findByRole('list');
    return document.querySelector(`li[data-image="${id}"]`) as HTMLElement;
  };

  it('lists a visit or a patient, and a locked file offers only viewing and copies', async () => {
    const { unmount } = show({ visitId: 'v-1' });
    expect(await screen.findByText('No images yet.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'images_for_visit')?.args).toEqual({ visitId: 'v-1' });
    expect(screen.queryByLabelText('Type')).toBeNull();
    unmount();
    items = [item('scan', { title: null, originalName: 'SCAN.JPG', tooth: 36 })];
    show({ locked: true });
    const shown = await card('scan');
    expect(shown.textContent).toContain('SCAN.JPG');
    expect(shown.textContent).toContain('Tooth 36');
    expect(screen.queryByRole('button', { name: 'Import images' })).toBeNull();
    expect(within(shown).queryByRole('button', { name: /^Edit/ })).toBeNull();
    expect(within(shown).queryByRole('button', { name: /^Delete/ })).toBeNull();
    expect((within(shown).getByRole('button', { name: 'Save a copy — SCAN.JPG' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it('compares two in tick order; ticks survive the filter', async () => {
    items = [item('a'), item('b'), item('c', { kind: 'photo' })];
    show();
    for (const id of ['a', 'b', 'c'])
      fireEvent.click(within(await card(id)).getByRole('checkbox', { name: `Compare — ${id}` }));
    const compare = screen.getByRole('button', { name: 'Compare side by side' }) as HTMLButtonElement;
    expect(compare.disabled).toBe(false);
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'xray' } });
    expect(document.querySelector('li[data-image="c"]')).toBeNull();
    expect(compare.disabled).toBe(false);
    fireEvent.click(compare);
    const dialog = await screen.findByRole('dialog');
    const panes = [...dialog.querySelectorAll('[data-pane]')].map((p) => p.getAttribute('data-pane'));
    expect(panes).toEqual(['b', 'c']);
    await waitFor(() => expect(within(dialog).getAllByRole('img')).toHaveLength(2));
    expect(bridge.count('image_read')).toBe(3);
  });

  it('bounds zoom, rotates, and resets only zoom and pan on double click', async () => {
    items = [item('a')];
    show();
    fireEvent.click(within(await card('a')).getByRole('button', { name: 'a' }));
    const dialog = await screen.findByRole('dialog');
    const image = (await within(dialog).findAllByRole('img')).find((i) => i.getAttribute('data-zoom')) as HTMLElement;
    const stage = dialog.querySelector('[data-stage]') as HTMLElement;
    for (let n = 0; n < 30; n += 1) fireEvent.wheel(stage, { deltaY: -100 });
    expect(image.getAttribute('data-zoom')).toBe('16');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Rotate left' }));
    expect(image.getAttribute('data-rotate')).toBe('270');
    fireEvent.doubleClick(stage);
    expect([image.getAttribute('data-zoom'), image.getAttribute('data-rotate')]).toEqual(['1', '270']);
    for (let n = 0; n < 20; n += 1) fireEvent.click(within(dialog).getByRole('button', { name: 'Zoom out' }));
    expect(image.getAttribute('data-zoom')).toBe('0.25');
  });

  it('draws a large X-ray fitted to its stage and names the scale it is shown at', async () => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: () => void) {}
        observe() {
          this.report();
        }
        disconnect() {}
      },
    );
    const width = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
    const height = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(480);
    try {
      items = [item('a')];
      show();
      fireEvent.click(within(await card('a')).getByRole('button', { name: 'a' }));
      const dialog = await screen.findByRole('dialog');
      const image = (await within(dialog).findAllByRole('img')).find((i) =>
        i.getAttribute('data-zoom'),
      ) as HTMLImageElement;
      const scale = dialog.querySelector('[data-zoom-text]') as HTMLElement;
      expect(scale.textContent).toBe('100%');
      Object.defineProperties(image, { naturalWidth: { value: 1600 }, naturalHeight: { value: 1200 } });
      fireEvent.load(image);
      await waitFor(() => expect(scale.textContent).toBe('40%'));
      expect([image.style.width, image.style.height]).toEqual(['640px', '480px']);
      fireEvent.click(within(dialog).getByRole('button', { name: 'Zoom in' }));
      expect(scale.textContent).toBe('50%');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Rotate right' }));
      expect(scale.textContent).toBe('38%');
    } finally {
      width.mockRestore();
      height.mockRestore();
    }
  });

  it('imports with the open visit, counts in the plural, and closes silently on 0', async () => {
    let count = 0;
    bridge.answer('images_import', () => ({ ok: count }));
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Import images' }));
    let dialog = await screen.findByRole('dialog');
    fireEvent.click(await within(dialog).findByRole('button', { name: 'File it to the open visit' }));
    fireEvent.change(within(dialog).getByLabelText('Tooth'), { target: { value: '11' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files…' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.calls.find((c) => c.command === 'images_import')?.args).toEqual({
      patientId: 'p-1',
      target: { visitId: 'v-open', tooth: 11, kind: 'xray' },
      title: 'Import images',
    });
    expect(screen.queryByText(/imported/)).toBeNull();

    count = 3;
    fireEvent.click(screen.getByRole('button', { name: 'Import images' }));
    dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files…' }));
    expect(await screen.findByText('3 images imported.')).toBeTruthy();

    bridge.answer('images_import', {
      error: { code: 'unsupported_image', message: 'validation failed: unsupported_image' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Import images' }));
    dialog = await screen.findByRole('dialog');
    const choose = within(dialog).getByRole('button', { name: 'Choose files…' });
    choose.focus();
    fireEvent.click(choose);
    // The file chooser takes the focus away while the import runs.
    choose.blur();
    expect(await within(dialog).findByText('Only real JPG, PNG or TIFF image files can be imported.')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(choose));
  });

  it('names the file that stopped an import and how many before it were stored', async () => {
    const cases = [
      {
        imported: 2,
        texts: [
          '“scan.bmp” was not imported, nor any file chosen after it. Only real JPG, PNG or TIFF image files can be imported.',
          '2 images chosen before it were imported.',
        ],
        lists: 1,
      },
      {
        imported: 1,
        texts: [
          '“scan.bmp” was not imported, nor any file chosen after it. Only real JPG, PNG or TIFF image files can be imported.',
          '1 image chosen before it was imported.',
        ],
        lists: 1,
      },
      {
        imported: 0,
        texts: [
          '“scan.bmp” was not imported, nor any file chosen after it. Only real JPG, PNG or TIFF image files can be imported.',
        ],
        lists: 0,
      },
    ];
    show();
    await screen.findByRole('button', { name: 'Import images' });
    for (const { imported, texts, lists } of cases) {
      bridge.answer('images_import', {
        error: {
          code: 'unsupported_image',
          message: 'validation failed: unsupported_image',
          imported,
          fileName: 'scan.bmp',
        },
      });
      fireEvent.click(screen.getByRole('button', { name: 'Import images' }));
      const dialog = await screen.findByRole('dialog');
      const before = bridge.count('images_for_patient');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files…' }));
      const box = await within(dialog).findByRole('alert');
      expect([...box.querySelectorAll('p')].map((p) => p.textContent)).toEqual(texts);
      // The images stored before the refusal show in the gallery behind the dialog.
      await waitFor(() => expect(bridge.count('images_for_patient') - before).toBe(lists));
      fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    }
  });

  it('edits keeping the notes, a cleared title as null', async () => {
    items = [item('a', { notes: 'keep me', tooth: 36, visitId: 'v-old' })];
    bridge.answer('image_update', { ok: null });
    show();
    fireEvent.click(within(await card('a')).getByRole('button', { name: 'Edit — a' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Title'), { target: { value: '  ' } });
    fireEvent.change(within(dialog).getByLabelText('Type'), { target: { value: 'photo' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Saved')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'image_update')?.args).toEqual({
      id: 'a',
      input: { visitId: 'v-old', tooth: 36, kind: 'photo', title: null, notes: 'keep me' },
    });
  });

  it('asks before the trash, naming by the file name; a missing file offers the fetch', async () => {
    items = [item('a', { title: null, originalName: 'pano.tif' }), item('away', { available: false })];
    bridge.answer('image_delete', { ok: null });
    bridge.answer('blob_fetch', { ok: false });
    show();
    fireEvent.click(within(await card('a')).getByRole('button', { name: 'Delete — pano.tif' }));
    const confirm = await screen.findByRole('dialog');
    expect(confirm.textContent).toContain('Move “pano.tif” to the Trash?');
    await act(async () => fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' })));
    expect(await screen.findByText('Moved to Trash. You can restore it from the Trash screen.')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'image_delete')?.args).toEqual({ id: 'a' });

    const away = await card('away');
    expect(away.textContent).toContain('Not on this device yet');
    expect((within(away).getByRole('button', { name: 'Save a copy — away' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(away).getByRole('button', { name: 'away' }));
    const viewer = await screen.findByRole('dialog');
    fireEvent.click(within(viewer).getByRole('button', { name: 'Fetch it now' }));
    expect(await within(viewer).findByText(/has not uploaded it yet/)).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'blob_fetch')?.args).toEqual({ kind: 'image', id: 'away' });
    expect(bridge.calls.some((c) => c.command === 'image_read' && c.args.id === 'away')).toBe(false);
  });

  it('names each tick and each control with its image, in Arabic too', async () => {
    items = [item('a', { title: 'بانوراما' }), item('b', { title: 'صورة أمامية' })];
    show({}, 'ar');
    const ticks = (await screen.findAllByRole('checkbox')).map((box) => box.getAttribute('aria-label'));
    expect(ticks).toEqual(['مقارنة — بانوراما', 'مقارنة — صورة أمامية']);
    const second = await card('b');
    expect(
      within(second)
        .getAllByRole('button')
        .map((button) => button.getAttribute('aria-label')),
    ).toEqual(['صورة أمامية', 'حفظ نسخة — صورة أمامية', 'تعديل — صورة أمامية', 'حذف — صورة أمامية']);
  });

  it('speaks Arabic with its plural forms', async () => {
    bridge.answer('images_import', { ok: 2 });
    show({}, 'ar');
    fireEvent.click(await screen.findByRole('button', { name: 'استيراد صور' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'اختيار الملفات…' }));
    expect(await screen.findByText('استُوردت صورتان.')).toBeTruthy();
  });
});
