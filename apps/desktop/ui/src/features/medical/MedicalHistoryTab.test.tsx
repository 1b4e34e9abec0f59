import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  RouterProvider,
} from '@tanstack/react-router';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { MedicalHistoryTab, type MedicalAnswer } from './MedicalHistoryTab';
import type { QuestionRecord } from './questions';

const base = { textAr: null, options: [], alert: null, alertTextAr: null, alertTextEn: null, sort: 1, active: true };
const QUESTIONS: QuestionRecord[] = [
  {
    ...base,
    id: 'diabetes',
    textEn: 'Do you have diabetes?',
    textAr: 'هل تعاني من مرض السكر؟',
    answerType: 'yes_no',
    alert: { kind: 'yes' },
  },
  { ...base, id: 'smoker', textEn: 'Do you smoke?', answerType: 'yes_no' },
  { ...base, id: 'meds', textEn: 'Which medicines?', answerType: 'text' },
  {
    ...base,
    id: 'blood',
    textEn: 'Blood group',
    answerType: 'single_choice',
    options: [
      { value: 'a', ar: null, en: 'A' },
      { value: 'o', ar: 'أو', en: null },
    ],
  },
  {
    ...base,
    id: 'pains',
    textEn: 'Where does it hurt?',
    answerType: 'multi_choice',
    options: [
      { value: 'a', ar: null, en: 'Jaw' },
      { value: 'b', ar: null, en: 'Head' },
      { value: 'x', ar: null, en: null },
    ],
  },
];

function InRouter({ children }: { children: ReactNode }) {
  const root = createRootRoute({ component: () => <>{children}</> });
  const settings = createRoute({ getParentRoute: () => root, path: '/settings/medical', component: () => null });
  const router = createRouter({
    routeTree: root.addChildren([settings]),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });
  return <RouterProvider router={router} />;
}

describe('medical history tab', () => {
  let bridge: FakeBridge;
  let questions: QuestionRecord[];
  let stored: MedicalAnswer[];
  beforeEach(() => {
    bridge = installFakeBridge();
    questions = QUESTIONS;
    stored = [];
    bridge.answer('medical_questions', () => ({ ok: questions }));
    bridge.answer('medical_answers', () => ({ ok: stored }));
    bridge.answer('medical_answers_save', { ok: null });
    bridge.answer('alerts_get', { ok: { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null } });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (locked = false, language: 'ar' | 'en' = 'en') =>
    renderScreen(
      <InRouter>
        <MedicalHistoryTab patientId="p1" locked={locked} />
      </InRouter>,
      { language, session: testSession() },
    );
  const saveButton = () => screen.getByRole('button', { name: 'Save medical history' }) as HTMLButtonElement;
  const sent = () => bridge.calls.filter((call) => call.command === 'medical_answers_save').map((call) => call.args);
  const group = (name: string) => screen.getByRole('radiogroup', { name });

  it('starts empty, turns a yes with an alert to the danger colour and saves every question in order', async () => {
    const { client } = show();
    client.setQueryData(['alerts', 'p1'], { auto: [], manual: [], lastAcknowledgedAt: null, lastAcknowledgedBy: null });
    await screen.findByRole('list');
    expect(bridge.calls.find((call) => call.command === 'medical_questions')?.args).toEqual({ includeInactive: false });
    expect(saveButton().disabled).toBe(true);

    const yes = within(group('Do you have diabetes?')).getByRole('radio', { name: 'Yes' });
    fireEvent.click(yes);
    expect(yes.getAttribute('data-tone')).toBe('danger');
    fireEvent.click(within(group('Do you smoke?')).getByRole('radio', { name: 'Yes' }));
    expect(within(group('Do you smoke?')).getByRole('radio', { name: 'Yes' }).getAttribute('data-tone')).toBe(
      'primary',
    );
    // Clicking the chosen answer again clears it; an undone change leaves the form unchanged.
    fireEvent.click(within(group('Do you smoke?')).getByRole('radio', { name: 'Yes' }));
    fireEvent.change(screen.getByLabelText('Which medicines?'), { target: { value: '   ' } });
    const pains = screen.getByRole('group', { name: 'Where does it hurt?' });
    fireEvent.click(within(pains).getByLabelText('Head'));
    fireEvent.click(within(pains).getByLabelText('Jaw'));
    expect(within(pains).getByLabelText('x')).toBeTruthy();
    // Each details box is named by its question.
    fireEvent.change(screen.getByLabelText('Details (optional) — Do you smoke?'), {
      target: { value: '  ten a day ' },
    });
    fireEvent.change(screen.getByLabelText('Details (optional) — Do you have diabetes?'), { target: { value: '   ' } });

    await act(async () => fireEvent.click(saveButton()));
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toEqual({
      patientId: 'p1',
      answers: [
        { questionId: 'diabetes', value: 'yes', details: null },
        { questionId: 'smoker', value: null, details: 'ten a day' },
        { questionId: 'meds', value: null, details: null },
        { questionId: 'blood', value: null, details: null },
        { questionId: 'pains', value: ['b', 'a'], details: null },
      ],
    });
    expect(await screen.findByText('Saved')).toBeTruthy();
    // The answers and then the alerts are read again, and the form is unchanged once more.
    expect(bridge.count('medical_answers')).toBe(2);
    expect(client.getQueryState(['alerts', 'p1'])?.isInvalidated).toBe(true);
    await waitFor(() => expect(saveButton().disabled).toBe(true));
    // The save button is off once saved: the focus goes back to the first answer.
    await waitFor(() =>
      expect(document.activeElement).toBe(within(group('Do you have diabetes?')).getAllByRole('radio')[0]),
    );
  });

  it('fills the form from the stored answers and clears a single choice with "Not answered"', async () => {
    stored = [
      { questionId: 'diabetes', value: 'no', details: 'checked 2024' },
      { questionId: 'blood', value: 'o', details: null },
      { questionId: 'pains', value: null, details: null },
      { questionId: 'gone', value: 'yes', details: null },
    ];
    show();
    await screen.findByRole('list');
    expect(within(group('Do you have diabetes?')).getByRole('radio', { name: 'No' }).getAttribute('aria-checked')).toBe(
      'true',
    );
    expect((screen.getByLabelText('Details (optional) — Do you have diabetes?') as HTMLInputElement).value).toBe(
      'checked 2024',
    );
    const blood = screen.getByRole('group', { name: 'Blood group' });
    expect((within(blood).getByLabelText('أو') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(blood).getByRole('button', { name: 'Not answered' }));
    expect((within(blood).getByLabelText('أو') as HTMLInputElement).checked).toBe(false);
    expect(within(blood).queryByRole('button', { name: 'Not answered' })).toBeNull();
    await act(async () => fireEvent.click(saveButton()));
    await waitFor(() => expect(sent()).toHaveLength(1));
    const answers = sent()[0].answers as { questionId: string; value: unknown }[];
    expect(answers.map((answer) => answer.questionId)).not.toContain('gone');
    expect(answers.find((answer) => answer.questionId === 'blood')?.value).toBeNull();
  });

  it('keeps the entered values and shows the refusal under the list', async () => {
    bridge.answer('medical_answers_save', {
      error: { code: 'invalid_answer', message: 'validation failed: invalid_answer' },
    });
    show();
    await screen.findByRole('list');
    fireEvent.change(screen.getByLabelText('Which medicines?'), { target: { value: 'Aspirin' } });
    await act(async () => fireEvent.click(saveButton()));
    expect((await screen.findByRole('alert')).textContent).toBe('One of the answers is not valid.');
    expect((screen.getByLabelText('Which medicines?') as HTMLInputElement).value).toBe('Aspirin');
    expect(saveButton().disabled).toBe(false);
  });

  it('shows a locked file read-only, without the save button', async () => {
    stored = [{ questionId: 'meds', value: 'Aspirin', details: null }];
    show(true);
    await screen.findByRole('list');
    expect((screen.getByLabelText('Which medicines?') as HTMLInputElement).value).toBe('Aspirin');
    expect((screen.getByLabelText('Which medicines?') as HTMLInputElement).matches(':disabled')).toBe(true);
    expect(within(group('Do you have diabetes?')).getByRole('radio', { name: 'Yes' }).matches(':disabled')).toBe(true);
    expect(screen.queryByRole('button', { name: 'Save medical history' })).toBeNull();
  });

  it('links to the questionnaire settings when no question is active', async () => {
    questions = [];
    show();
    const link = await screen.findByRole('link', { name: 'Medical history form' });
    expect(link.parentElement?.textContent).toBe(
      'No questions yet. Set up the medical history form under Settings. Medical history form',
    );
    expect(link.getAttribute('href')).toBe('/settings/medical');
  });

  it('shows the questions in Arabic', async () => {
    show(false, 'ar');
    expect(await screen.findByRole('radiogroup', { name: 'هل تعاني من مرض السكر؟' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'حفظ التاريخ المرضي' })).toBeTruthy();
  });
});
