import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import type { PerformedProcedure } from '../../shared/plans/types';
import { templateContextOf } from './NewNoteForm';
import { NoteTemplatesSection } from './NoteTemplatesSection';
import { NotesPanel } from './NotesPanel';
import type { ClinicalNote, NoteTemplate } from './notes';

const HOUR = 3_600_000;
const NOW = Date.UTC(2026, 2, 5, 10, 0);

function note(id: string, extra: Partial<ClinicalNote> = {}): ClinicalNote {
  return {
    id,
    patientId: 'p1',
    visitId: 'v1',
    doctorId: null,
    tooth: null,
    body: `Body ${id}`,
    templateId: null,
    amendsId: null,
    createdAt: NOW - HOUR,
    authorId: 'u1',
    authorName: 'sara',
    editable: true,
    locked: false,
    ...extra,
  };
}

const template = (id: string, title: string, extra: Partial<NoteTemplate> = {}): NoteTemplate => ({
  id,
  title,
  bodyAr: null,
  bodyEn: `Text of ${title}`,
  procedureId: null,
  ...extra,
});

const META = { numbering: 'fdi', teeth: [11, 16, 46].map((fdi) => ({ fdi, label: String(fdi), text: String(fdi) })) };

const argsOf = (bridge: FakeBridge, command: string) =>
  bridge.calls.filter((c) => c.command === command).map((c) => c.args);

describe('notes panel', () => {
  let bridge: FakeBridge;
  let notes: ClinicalNote[];
  let templates: NoteTemplate[];
  beforeEach(() => {
    bridge = installFakeBridge();
    notes = [];
    templates = [template('t1', 'Composite filling'), template('t2', 'Extraction')];
    bridge.answer('notes_for_visit', () => ({ ok: notes }));
    bridge.answer('note_templates_list', () => ({ ok: templates }));
    bridge.answer('chart_meta', { ok: META });
    bridge.answer('note_template_render', (args) => ({
      ok: `Rendered ${String(args.templateId)} tooth ${String((args.context as { tooth: unknown }).tooth)}`,
    }));
    bridge.answer('note_create', { ok: 'n-new' });
    bridge.answer('note_update', { ok: null });
    bridge.answer('note_delete', { ok: null });
    bridge.answer('note_addendum', { ok: 'a-new' });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = async () => {
    const { client } = renderScreen(<NotesPanel patientId="p1" visitId="v1" />, { language: 'en' });
    await waitFor(() => expect(client.getQueryState(['notes', 'visit', 'v1'])?.status).toBe('success'));
    await waitFor(() => expect(document.querySelectorAll('[data-note]').length > 0 || notes.length === 0).toBe(true));
    await act(async () => {});
  };
  const item = (id: string) => document.querySelector(`[data-note="${id}"]`) as HTMLElement;

  it('offers only what the last answer allows: edit and delete, the lock and an addendum, or nothing', async () => {
    notes = [
      note('fresh', { createdAt: NOW - 23 * HOUR }),
      note('old', { createdAt: NOW - 25 * HOUR, editable: false, locked: true }),
      note('theirs', { authorId: 'u2', authorName: 'mona', editable: false, locked: false }),
    ];
    await show();
    const fresh = within(item('fresh'));
    // Each control names its note by when and by whom it was written.
    expect(fresh.getByRole('button', { name: /^Edit — .*\d.* · sara$/ })).toBeTruthy();
    expect(fresh.getByRole('button', { name: /^Delete — .*\d.* · sara$/ })).toBeTruthy();
    expect(fresh.queryByText('Locked')).toBeNull();
    expect(fresh.queryByRole('button', { name: 'Add an addendum' })).toBeNull();

    const old = within(item('old'));
    expect(old.getByText('Locked').closest('[title]')?.getAttribute('title')).toContain('24 hours');
    expect(old.queryByRole('button', { name: /^Edit/ })).toBeNull();
    fireEvent.click(old.getByRole('button', { name: 'Add an addendum' }));
    const area = old.getByLabelText('Addendum');
    fireEvent.change(area, { target: { value: '   ' } });
    expect((old.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: ' Checked again ' } });
    fireEvent.click(old.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(argsOf(bridge, 'note_addendum')).toEqual([{ noteId: 'old', body: ' Checked again ' }]));

    expect(within(item('theirs')).queryAllByRole('button')).toHaveLength(0);
  });

  it('lists addenda under their note and hides those whose note is missing', async () => {
    notes = [note('root'), note('other'), note('add1', { amendsId: 'root' }), note('orphan', { amendsId: 'gone' })];
    await show();
    expect(document.querySelectorAll('[data-note]')).toHaveLength(2);
    expect(item('root').querySelector('[data-addendum="add1"]')).toBeTruthy();
    expect(document.querySelector('[data-addendum="orphan"]')).toBeNull();
  });

  it('appends picked templates to the trimmed text and records the last one', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'New note' }));
    const body = await screen.findByLabelText('Note');
    await screen.findByRole('option', { name: 'Tooth 16' });
    fireEvent.change(screen.getByLabelText('Tooth'), { target: { value: '16' } });
    fireEvent.change(body, { target: { value: 'Word   ' } });
    fireEvent.change(await screen.findByLabelText('Template'), { target: { value: 't1' } });
    await waitFor(() => expect((body as HTMLTextAreaElement).value).toBe('Word\nRendered t1 tooth 16'));
    expect((screen.getByLabelText('Template') as HTMLSelectElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Template'), { target: { value: 't2' } });
    await waitFor(() =>
      expect((body as HTMLTextAreaElement).value).toBe('Word\nRendered t1 tooth 16\nRendered t2 tooth 16'),
    );
    expect(argsOf(bridge, 'note_template_render')[0]).toEqual({
      templateId: 't1',
      lang: 'en',
      context: { patientId: 'p1', visitId: 'v1', tooth: 16, surfaces: null, procedureId: null },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(argsOf(bridge, 'note_create')).toEqual([
        {
          patientId: 'p1',
          input: {
            visitId: 'v1',
            doctorId: null,
            tooth: 16,
            body: 'Word\nRendered t1 tooth 16\nRendered t2 tooth 16',
            templateId: 't2',
          },
        },
      ]),
    );
    expect(await screen.findByText('Note saved.')).toBeTruthy();
  });

  it('fills a template from the visit’s work on the chosen tooth', async () => {
    const done = (id: string, change: Partial<PerformedProcedure>): PerformedProcedure => ({
      id,
      visitId: 'v1',
      planItemId: null,
      procedureId: `proc-${id}`,
      nameAr: null,
      nameEn: 'Work',
      doctorId: null,
      tooth: null,
      surfaces: null,
      arch: null,
      qty: 1,
      unitPricePt: 0,
      lineTotalPt: 0,
      performedAt: 1,
      notes: null,
      voidsId: null,
      voided: false,
      ...change,
    });
    bridge.answer('performed_for_visit', {
      ok: [
        done('old', { tooth: 46, surfaces: 'M', performedAt: 1 }),
        done('comp', { tooth: 46, surfaces: 'OD', performedAt: 5 }),
        done('gone', { tooth: 16, surfaces: 'O', voided: true, performedAt: 9 }),
      ],
    });
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'New note' }));
    await screen.findByRole('option', { name: 'Tooth 46' });
    await waitFor(() => expect(bridge.count('performed_for_visit')).toBeGreaterThan(0));
    await act(async () => {});
    fireEvent.change(screen.getByLabelText('Tooth'), { target: { value: '46' } });
    fireEvent.change(await screen.findByLabelText('Template'), { target: { value: 't1' } });
    await waitFor(() => expect(argsOf(bridge, 'note_template_render')).toHaveLength(1));
    expect(argsOf(bridge, 'note_template_render')[0].context).toEqual({
      patientId: 'p1',
      visitId: 'v1',
      tooth: 46,
      surfaces: 'OD',
      procedureId: 'proc-comp',
    });

    const cases: [tooth: number | null, surfaces: string | null, procedureId: string | null][] = [
      [46, 'OD', 'proc-comp'],
      [16, null, null],
      [null, null, 'proc-comp'],
      [11, null, null],
    ];
    const work = [
      done('old', { tooth: 46, surfaces: 'M', performedAt: 1 }),
      done('comp', { tooth: 46, surfaces: 'OD', performedAt: 5 }),
      done('gone', { tooth: 16, voided: true, performedAt: 9 }),
    ];
    for (const [tooth, surfaces, procedureId] of cases)
      expect(templateContextOf(work, tooth), String(tooth)).toEqual({ surfaces, procedureId });
  });

  it('refuses a blank note in the form and keeps a refused one open with its error', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'New note' }));
    fireEvent.change(await screen.findByLabelText('Note'), { target: { value: '  \n ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Write something in the note.')).toBeTruthy();
    expect(bridge.count('note_create')).toBe(0);
    bridge.answer('note_create', { error: { code: 'invalid_tooth', message: 'validation failed: invalid_tooth' } });
    fireEvent.change(screen.getByLabelText('Note'), { target: { value: 'Text' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('That is not a valid tooth number.')).toBeTruthy();
    expect((screen.getByLabelText('Note') as HTMLTextAreaElement).value).toBe('Text');
  });

  it('gives the focus back to “New note” once the form saved or was cancelled', async () => {
    await show();
    for (const finish of ['Save', 'Cancel']) {
      fireEvent.click(screen.getByRole('button', { name: 'New note' }));
      fireEvent.change(await screen.findByLabelText('Note'), { target: { value: 'Text' } });
      fireEvent.click(screen.getByRole('button', { name: finish }));
      await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'New note' })));
    }
    expect(bridge.count('note_create')).toBe(1);
  });

  it('sends an edit as typed with the note own tooth, and deletes after the confirmation', async () => {
    notes = [note('n1', { tooth: 46, body: 'Old text' })];
    await show();
    expect(within(item('n1')).getByText('Tooth 46')).toBeTruthy();
    fireEvent.click(within(item('n1')).getByRole('button', { name: /^Edit — / }));
    fireEvent.change(within(item('n1')).getByLabelText('Note'), { target: { value: ' New text ' } });
    fireEvent.click(within(item('n1')).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(argsOf(bridge, 'note_update')).toEqual([{ id: 'n1', body: ' New text ', tooth: 46 }]));

    fireEvent.click(await within(item('n1')).findByRole('button', { name: /^Delete — / }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Move this note to the Trash?');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(argsOf(bridge, 'note_delete')).toEqual([{ id: 'n1' }]));
    expect(await screen.findByText('Moved to Trash. You can restore it from the Trash screen.')).toBeTruthy();
  });
});

describe('note templates section', () => {
  let bridge: FakeBridge;
  let templates: NoteTemplate[];
  beforeEach(() => {
    bridge = installFakeBridge();
    templates = [template('t1', 'Recall', { bodyAr: 'متابعة', bodyEn: null, procedureId: 'proc-9' })];
    bridge.answer('note_templates_list', () => ({ ok: templates }));
    bridge.answer('note_template_save', { ok: 't-new' });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('previews the body of the interface language, else the other one', async () => {
    templates = [
      template('t1', 'Recall', { bodyAr: 'متابعة', bodyEn: 'Follow-up', procedureId: null }),
      template('t2', 'Extraction', { bodyAr: null, bodyEn: 'Extraction done', procedureId: null }),
    ];
    renderScreen(<NoteTemplatesSection />, { language: 'ar' });
    expect(await screen.findByText('متابعة')).toBeTruthy();
    expect(screen.queryByText('Follow-up')).toBeNull();
    expect(screen.getByText('Extraction done')).toBeTruthy();
  });

  it('tells how many common templates were added, or that all are there', async () => {
    renderScreen(<NoteTemplatesSection />, { language: 'en' });
    expect(await screen.findByText('متابعة')).toBeTruthy();
    for (const [count, text] of [
      [3, '3 templates added.'],
      [0, 'All the common templates are already there.'],
    ] as const) {
      bridge.answer('note_templates_load_starter', { ok: count });
      fireEvent.click(screen.getByRole('button', { name: 'Add common templates' }));
      expect(await screen.findByText(text)).toBeTruthy();
    }
  });

  it('sends an edited template with its own procedure and a new one with none, and nothing without a body', async () => {
    renderScreen(<NoteTemplatesSection />, { language: 'en' });
    // Named with the template they act on.
    expect(await screen.findByRole('button', { name: 'Delete — Recall' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Edit — Recall' }));
    let dialog = await screen.findByRole('dialog', { name: 'Edit template' });
    fireEvent.change(within(dialog).getByLabelText('English message'), { target: { value: ' Follow-up ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(argsOf(bridge, 'note_template_save')).toEqual([
        { id: 't1', input: { title: 'Recall', bodyAr: 'متابعة', bodyEn: 'Follow-up', procedureId: 'proc-9' } },
      ]),
    );

    fireEvent.click(await screen.findByRole('button', { name: 'Add template' }));
    dialog = await screen.findByRole('dialog', { name: 'Add template' });
    fireEvent.change(within(dialog).getByLabelText('Template name'), { target: { value: 'Review' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await within(dialog).findByText('Enter the message in Arabic or English.')).toBeTruthy();
    expect(bridge.count('note_template_save')).toBe(1);
    fireEvent.change(within(dialog).getByLabelText('English message'), { target: { value: 'Seen' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(argsOf(bridge, 'note_template_save')[1]).toEqual({
        id: null,
        input: { title: 'Review', bodyAr: null, bodyEn: 'Seen', procedureId: null },
      }),
    );
  });

  // The form's own limit and the program's refusal of the title both show
  // under the title, with the limit in words.
  it('words a too-long title with its limit and shows a refused one under the title', async () => {
    bridge.answer('note_template_save', {
      error: { code: 'text_not_one_line', message: 'validation failed: text_not_one_line', member: 'title' },
    });
    renderScreen(<NoteTemplatesSection />, { language: 'en' });
    fireEvent.click(await screen.findByRole('button', { name: 'Add template' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add template' });
    const title = within(dialog).getByLabelText('Template name');
    const line = () => document.getElementById(title.getAttribute('aria-describedby') ?? '')?.textContent;
    fireEvent.change(title, { target: { value: 'x'.repeat(81) } });
    fireEvent.change(within(dialog).getByLabelText('English message'), { target: { value: 'Seen' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(line()).toBe('This text is too long: at most 80 characters.'));
    expect(bridge.count('note_template_save')).toBe(0);
    fireEvent.change(title, { target: { value: 'Review\u0007' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(line()).toBe('This must be on one line, without control characters.'));
    expect(title.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(title);
    expect(within(dialog).queryByRole('alert')).toBeNull();
  });

  it('puts a placeholder over the selection of the Arabic body after the title had the focus', async () => {
    renderScreen(<NoteTemplatesSection />, { language: 'en' });
    fireEvent.click(await screen.findByRole('button', { name: 'Add template' }));
    const dialog = await screen.findByRole('dialog', { name: 'Add template' });
    const arabic = within(dialog).getByLabelText('Arabic message') as HTMLTextAreaElement;
    fireEvent.change(arabic, { target: { value: 'السن رقم هنا' } });
    fireEvent.focus(arabic);
    arabic.setSelectionRange(5, 8);
    fireEvent.focus(within(dialog).getByLabelText('Template name'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Tooth' }));
    await waitFor(() => expect(arabic.value).toBe('السن {tooth} هنا'));
    expect((within(dialog).getByLabelText('English message') as HTMLTextAreaElement).value).toBe('');
  });
});
