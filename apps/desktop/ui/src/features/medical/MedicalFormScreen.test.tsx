import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import type { QuestionRecord } from './questions';
import { MedicalFormScreen } from './MedicalFormScreen';

function question(id: string, change: Partial<QuestionRecord> = {}): QuestionRecord {
  return {
    id,
    textAr: null,
    textEn: `Question ${id}`,
    answerType: 'yes_no',
    options: [],
    alert: null,
    alertTextAr: null,
    alertTextEn: null,
    sort: 1,
    active: true,
    ...change,
  };
}

describe('medical questionnaire settings', () => {
  let bridge: FakeBridge;
  let listed: QuestionRecord[];
  beforeEach(() => {
    bridge = installFakeBridge();
    listed = [
      question('a', { alert: { kind: 'yes' } }),
      question('b', { active: false, answerType: 'text' }),
      question('c'),
    ];
    bridge.answer('medical_questions', () => ({ ok: listed }));
    bridge.answer('medical_question_move', { ok: null });
    bridge.answer('medical_question_delete', { ok: null });
    bridge.answer('medical_question_save', { ok: 'new-id' });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (language: 'ar' | 'en' = 'en') =>
    renderScreen(<MedicalFormScreen />, { language, session: testSession() });
  const rows = async () => {
    await screen.findByRole('list');
    return screen.getAllByRole('listitem');
  };
  const calls = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.args);

  it('lists every question with its badges and moves them one place, the ends disabled', async () => {
    show();
    const [first, second, last] = await rows();
    expect(bridge.calls[0]).toEqual({ command: 'medical_questions', args: { includeInactive: true } });
    expect(within(first).getByText('Alert')).toBeTruthy();
    expect(within(second).getByText('Inactive')).toBeTruthy();
    expect(within(second).getByText('Text')).toBeTruthy();
    expect(within(second).getByText('Question b').className).toContain('text-slate-500');
    expect(within(first).getByRole('button', { name: 'Move up' })).toHaveProperty('disabled', true);
    expect(within(last).getByRole('button', { name: 'Move down' })).toHaveProperty('disabled', true);

    fireEvent.click(within(first).getByRole('button', { name: 'Move down' }));
    await waitFor(() => expect(calls('medical_question_move')).toEqual([{ id: 'a', delta: 1 }]));
    await waitFor(() => expect(bridge.count('medical_questions')).toBe(2));
    fireEvent.click(within(last).getByRole('button', { name: 'Move up' }));
    await waitFor(() => expect(calls('medical_question_move')).toContainEqual({ id: 'c', delta: -1 }));
  });

  it('disables both moves for a single question and shows the empty text for none', async () => {
    listed = [question('a')];
    const { unmount } = show();
    const [only] = await rows();
    for (const name of ['Move up', 'Move down'])
      expect(within(only).getByRole('button', { name })).toHaveProperty('disabled', true);
    unmount();
    listed = [];
    show();
    expect(await screen.findByText('No questions yet.')).toBeTruthy();
  });

  it('deletes only after the confirmation and reports a failed move as a toast', async () => {
    show();
    const [first] = await rows();
    fireEvent.click(within(first).getByRole('button', { name: 'Delete' }));
    const asked = await screen.findByRole('dialog', { name: 'Confirm' });
    expect(asked.textContent).toContain('Move this question to the Trash? Answers already given are kept.');
    fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.count('medical_question_delete')).toBe(0);

    fireEvent.click(within(first).getByRole('button', { name: 'Delete' }));
    fireEvent.click(
      within(await screen.findByRole('dialog', { name: 'Confirm' })).getByRole('button', { name: 'Delete' }),
    );
    await waitFor(() => expect(calls('medical_question_delete')).toEqual([{ id: 'a' }]));

    bridge.answer('medical_question_move', { error: { code: 'not_found', message: 'not found' } });
    fireEvent.click(within(first).getByRole('button', { name: 'Move down' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'This item no longer exists (it may have been deleted).',
    );
  });

  it('tells how many recommended questions were added, zero too', async () => {
    let count = 9;
    bridge.answer('medical_seed_defaults', () => ({ ok: count }));
    show();
    await rows();
    fireEvent.click(screen.getByRole('button', { name: 'Add recommended questions' }));
    expect(await screen.findByText('9 questions added')).toBeTruthy();
    count = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Add recommended questions' }));
    expect(await screen.findByText('0 questions added')).toBeTruthy();
  });

  const openNew = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Add question' }));
    return screen.findByRole('dialog', { name: 'Add question' });
  };
  const save = async (dialog: HTMLElement) => {
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    });
  };

  it('checks a new question before sending it and sends only the choices with a text', async () => {
    show();
    await rows();
    let dialog = await openNew();
    await save(dialog);
    expect(within(dialog).getByText('Enter the question in Arabic or English.')).toBeTruthy();
    expect(bridge.count('medical_question_save')).toBe(0);

    fireEvent.change(within(dialog).getByLabelText('Question (English)'), { target: { value: ' Pick one ' } });
    fireEvent.change(within(dialog).getByLabelText('Answer type'), { target: { value: 'single_choice' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add choice' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add choice' }));
    const [firstAr] = within(dialog).getAllByLabelText('Choice (Arabic)');
    fireEvent.change(firstAr, { target: { value: 'أ' } });
    await save(dialog);
    expect(await within(dialog).findByText('Add at least two choices.')).toBeTruthy();
    expect(bridge.count('medical_question_save')).toBe(0);

    fireEvent.click(within(dialog).getByRole('button', { name: 'Add choice' }));
    fireEvent.change(within(dialog).getAllByLabelText('Choice (English)')[2], { target: { value: 'C' } });
    fireEvent.click(within(dialog).getByLabelText('When one of these choices is picked'));
    await save(dialog);
    expect(await within(dialog).findByText('Choose when this question should raise an alert.')).toBeTruthy();
    fireEvent.click(within(dialog).getByLabelText('C'));
    await save(dialog);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const [sent] = calls('medical_question_save');
    const input = sent.input as { options: { value: string }[]; alert: { values: string[] }; textEn: string };
    expect(sent.id).toBeNull();
    expect(input.textEn).toBe('Pick one');
    expect(input.options).toHaveLength(2);
    expect(input.alert.values).toEqual([input.options[1].value]);
    expect(await screen.findByText('Saved')).toBeTruthy();
    dialog = await openNew();
    expect((within(dialog).getByLabelText('Question (English)') as HTMLInputElement).value).toBe('');
  });

  it('hides the yes rule for a text question and refuses it until another kind is picked', async () => {
    show();
    await rows();
    const dialog = await openNew();
    fireEvent.change(within(dialog).getByLabelText('Question (English)'), { target: { value: 'Q' } });
    fireEvent.click(within(dialog).getByLabelText('When the answer is Yes'));
    fireEvent.change(within(dialog).getByLabelText('Answer type'), { target: { value: 'text' } });
    expect(within(dialog).queryByLabelText('When the answer is Yes')).toBeNull();
    await save(dialog);
    expect(await within(dialog).findByText('Choose when this question should raise an alert.')).toBeTruthy();
    fireEvent.click(within(dialog).getByLabelText('Whenever it is answered'));
    await save(dialog);
    await waitFor(() => expect(calls('medical_question_save')).toHaveLength(1));
    expect((calls('medical_question_save')[0].input as { alert: unknown }).alert).toEqual({ kind: 'answered' });
  });

  it('edits a question from its record, sends no choices for a text type and shows a refusal in the dialog', async () => {
    listed = [
      question('m', {
        answerType: 'multi_choice',
        options: [
          { value: 'a', ar: 'أ', en: null },
          { value: 'b', ar: null, en: 'B' },
        ],
        alert: { kind: 'options', values: ['b'] },
      }),
    ];
    bridge.answer('medical_question_save', {
      error: { code: 'invalid_alert_rule', message: 'validation failed: invalid_alert_rule' },
    });
    show();
    const [row] = await rows();
    fireEvent.click(within(row).getByRole('button', { name: 'Edit' }));
    const dialog = await screen.findByRole('dialog', { name: 'Edit question' });
    expect((within(dialog).getByLabelText('B') as HTMLInputElement).checked).toBe(true);
    // The ticked choice removed: its value stays in the rule, and the native side refuses it.
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Remove choice' })[1]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add choice' }));
    fireEvent.change(within(dialog).getAllByLabelText('Choice (English)')[1], { target: { value: 'Z' } });
    await save(dialog);
    await waitFor(() => expect(calls('medical_question_save')).toHaveLength(1));
    expect(calls('medical_question_save')[0]).toMatchObject({
      id: 'm',
      input: { alert: { kind: 'options', values: ['b'] } },
    });
    expect((await within(dialog).findByRole('alert')).textContent).toBe(
      'Choose when this question should raise an alert.',
    );

    fireEvent.change(within(dialog).getByLabelText('Answer type'), { target: { value: 'text' } });
    fireEvent.click(within(dialog).getByLabelText('Whenever it is answered'));
    await save(dialog);
    await waitFor(() => expect(calls('medical_question_save')).toHaveLength(2));
    expect((calls('medical_question_save')[1].input as { options: unknown[] }).options).toEqual([]);
  });

  it('shows the screen in Arabic', async () => {
    show('ar');
    await rows();
    expect(screen.getByRole('heading', { name: 'استمارة التاريخ المرضي' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'نقل لأعلى' })).toHaveLength(3);
  });
});
