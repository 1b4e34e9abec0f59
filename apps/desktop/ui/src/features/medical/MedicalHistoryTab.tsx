// The patient page's medical history tab: the clinic's active questions as
// one numbered form, filled with the patient's stored answers and saved
// whole. A locked file (in the trash or merged) shows its answers read-only.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { useRef, useState } from 'react';
import { useController, useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { UnsavedChangesGuard } from '../../shared/forms/UnsavedChangesGuard';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';
import { alertsKey } from '../alerts';
import { useMedicalQuestions, type QuestionRecord } from './questions';
import { refocusIfLost } from '../../shared/ui/focus_after';

export interface MedicalAnswer {
  questionId: string;
  value: unknown;
  details: string | null;
}

type Entry = { value: string | string[]; details: string };
type AnswersForm = { answers: Record<string, Entry> };

const answersSchema = z.object({
  answers: z.record(z.string(), z.object({ value: z.union([z.string(), z.array(z.string())]), details: z.string() })),
});

export const medicalAnswersKey = (patientId: string) => ['medical-answers', patientId] as const;

export function medicalAnswersQuery(patientId: string) {
  return queryOptions({
    queryKey: medicalAnswersKey(patientId),
    queryFn: () => commands.medicalAnswers<MedicalAnswer[]>(patientId),
  });
}

// The form's starting values: the stored text or list, else an empty one.
export function answersFormDefaults(questions: QuestionRecord[], stored: MedicalAnswer[]): AnswersForm {
  const byQuestion = new Map(stored.map((answer) => [answer.questionId, answer]));
  const answers: Record<string, Entry> = {};
  for (const question of questions) {
    const answer = byQuestion.get(question.id);
    const value = answer?.value;
    const kept = typeof value === 'string' || (Array.isArray(value) && value.every((v) => typeof v === 'string'));
    answers[question.id] = {
      value: kept ? (value as string | string[]) : question.answerType === 'multi_choice' ? [] : '',
      details: answer?.details ?? '',
    };
  }
  return { answers };
}

// One answer per question shown, in order: empty entries as null, values as
// entered, details trimmed or null.
export function answersOf(questions: QuestionRecord[], form: AnswersForm) {
  return questions.map((question) => {
    const entry = form.answers[question.id] ?? { value: '', details: '' };
    const empty = Array.isArray(entry.value) ? entry.value.length === 0 : entry.value.trim() === '';
    const details = entry.details.trim();
    return { questionId: question.id, value: empty ? null : entry.value, details: details === '' ? null : details };
  });
}

const CONTROL = 'rounded-md border border-slate-300 px-2 py-1.5 text-sm';

function YesNo({ question, label }: { question: QuestionRecord; label: string }) {
  const { t } = useTranslation();
  const { field } = useController<AnswersForm>({ name: `answers.${question.id}.value` });
  const value = field.value as unknown as string;
  const pick = (choice: string) => field.onChange(value === choice ? '' : choice);
  const look = (choice: string) => {
    if (value !== choice) return 'border-slate-300 bg-white text-slate-800';
    return choice === 'yes' && question.alert
      ? 'border-red-700 bg-red-700 text-white'
      : 'border-[#1f5f8b] bg-[#1f5f8b] text-white';
  };
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-2">
      {(['yes', 'no'] as const).map((choice) => (
        <button
          key={choice}
          type="button"
          role="radio"
          aria-checked={value === choice}
          data-tone={value === choice ? (choice === 'yes' && question.alert ? 'danger' : 'primary') : undefined}
          onClick={() => pick(choice)}
          className={`rounded-md border px-4 py-1.5 text-sm disabled:opacity-60 ${look(choice)}`}
        >
          {t(`medical.${choice}`)}
        </button>
      ))}
    </div>
  );
}

function Choices({ question, label }: { question: QuestionRecord; label: string }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const { field } = useController<AnswersForm>({ name: `answers.${question.id}.value` });
  const multi = question.answerType === 'multi_choice';
  const value = field.value as unknown as string | string[];
  const ticked = (choice: string) => (Array.isArray(value) ? value.includes(choice) : value === choice);
  const toggle = (choice: string, on: boolean) => {
    const list = Array.isArray(value) ? value : [];
    field.onChange(on ? [...list, choice] : list.filter((v) => v !== choice));
  };
  return (
    <div role="group" aria-label={label} className="flex flex-wrap items-center gap-x-4 gap-y-1">
      {question.options.map((option) => (
        <label key={option.value} className="flex items-center gap-1.5 text-sm">
          <input
            autoComplete="off"
            type={multi ? 'checkbox' : 'radio'}
            name={`${question.id}-choice`}
            checked={ticked(option.value)}
            onChange={(event) => (multi ? toggle(option.value, event.target.checked) : field.onChange(option.value))}
          />
          {bilingual(option.ar, option.en) || option.value}
        </label>
      ))}
      {!multi && value !== '' && (
        <Button variant="link" onClick={() => field.onChange('')}>
          {t('medical.unanswered')}
        </Button>
      )}
    </div>
  );
}

function QuestionItem({ question, index }: { question: QuestionRecord; index: number }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const { register } = useFormContext<AnswersForm>();
  const label = bilingual(question.textAr, question.textEn);
  return (
    <li data-question={question.id} className="grid gap-3 px-4 py-3 md:grid-cols-[1fr_1.2fr]">
      <div className="flex min-w-0 items-start gap-2">
        <span className="text-sm tabular-nums text-slate-500">{index + 1}.</span>
        <span className="min-w-0 break-words text-slate-900">{label}</span>
        {question.alert && (
          <span className="shrink-0 rounded bg-amber-100 px-1.5 py-0.5 text-xs text-amber-900">
            {t('questions.alertBadge')}
          </span>
        )}
      </div>
      <div className="flex min-w-0 flex-col gap-2">
        {question.answerType === 'yes_no' && <YesNo question={question} label={label} />}
        {question.answerType === 'text' && (
          <input
            autoComplete="off"
            {...register(`answers.${question.id}.value`)}
            aria-label={label}
            className={CONTROL}
          />
        )}
        {(question.answerType === 'single_choice' || question.answerType === 'multi_choice') && (
          <Choices question={question} label={label} />
        )}
        {question.answerType !== 'text' && (
          <input
            autoComplete="off"
            {...register(`answers.${question.id}.details`)}
            placeholder={t('medical.details')}
            aria-label={rowControlName(t('medical.details'), label)}
            className={CONTROL}
          />
        )}
      </div>
    </li>
  );
}

function SaveBar() {
  const { t } = useTranslation();
  const { control } = useFormContext<AnswersForm>();
  // Read so that the dirty state follows every change.
  useWatch({ control });
  const { formState } = useFormContext<AnswersForm>();
  return (
    <div className="flex justify-end border-t border-slate-200 px-4 py-3">
      <Button type="submit" disabled={!formState.isDirty || formState.isSubmitting} busy={formState.isSubmitting}>
        {t('medical.save')}
      </Button>
    </div>
  );
}

export function MedicalAnswersForm({
  patientId,
  locked,
  questions,
  stored,
}: {
  patientId: string;
  locked: boolean;
  questions: QuestionRecord[];
  stored: MedicalAnswer[];
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const form = useSchemaForm(answersSchema, answersFormDefaults(questions, stored));
  const [failure, setFailure] = useState<string | null>(null);
  const formArea = useRef<HTMLDivElement>(null);

  const save = async (values: AnswersForm) => {
    setFailure(null);
    try {
      await commands.medicalAnswersSave(patientId, answersOf(questions, values));
      await client.invalidateQueries({ queryKey: medicalAnswersKey(patientId) });
      await client.invalidateQueries({ queryKey: alertsKey(patientId) });
      form.reset(values);
      notify(t('common.saved'));
      // Saved, the save button is off and drops the focus: back to the first answer.
      refocusIfLost(() =>
        formArea.current?.querySelector<HTMLElement>(
          'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled])',
        ),
      );
    } catch (error) {
      setFailure(errorText(error));
    }
  };

  return (
    <SchemaForm
      form={form}
      onValid={(values) => save(values as AnswersForm)}
      className="rounded-xl border border-slate-200 bg-white"
    >
      <UnsavedChangesGuard />
      <fieldset disabled={locked} className="min-w-0">
        <div ref={formArea}>
          <ol className="divide-y divide-slate-200">
            {questions.map((question, index) => (
              <QuestionItem key={question.id} question={question} index={index} />
            ))}
          </ol>
        </div>
      </fieldset>
      {failure && (
        <div className="px-4 pb-3">
          <Callout tone="danger">{failure}</Callout>
        </div>
      )}
      {!locked && <SaveBar />}
    </SchemaForm>
  );
}

export function MedicalHistoryTab({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const questions = useMedicalQuestions(false);
  const answers = useQuery(medicalAnswersQuery(patientId));
  // The form is offered only once both have loaded, so a save never sends
  // empty answers in place of stored ones.
  if (!questions.data || !answers.data) {
    if (questions.isError || answers.isError) return null;
    return (
      <div className="flex justify-center p-6">
        <Spinner className="size-6" />
      </div>
    );
  }
  if (questions.data.length === 0) {
    return (
      <Callout tone="info">
        {t('medical.noQuestions')}{' '}
        <Link to="/settings/medical" className="text-sky-800 underline underline-offset-2">
          {t('nav.medicalForm')}
        </Link>
      </Callout>
    );
  }
  return (
    <MedicalAnswersForm
      key={patientId}
      patientId={patientId}
      locked={locked}
      questions={questions.data}
      stored={answers.data}
    />
  );
}
