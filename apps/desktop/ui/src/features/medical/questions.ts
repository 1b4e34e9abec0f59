// The questionnaire as the screens read it: the cached list of questions, the
// key every change invalidates, and the shared display helpers.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { QuestionRecord } from '../../shared/forms/schemas/medical';

export type { QuestionRecord };

// Every list of questions, active only or not, starts with this key.
export const MEDICAL_QUESTIONS_KEY = ['medical-questions'] as const;

export function medicalQuestionsQuery(includeInactive: boolean) {
  return queryOptions({
    queryKey: [...MEDICAL_QUESTIONS_KEY, includeInactive],
    queryFn: () => commands.medicalQuestions<QuestionRecord[]>(includeInactive),
  });
}

export function useMedicalQuestions(includeInactive: boolean) {
  return useQuery(medicalQuestionsQuery(includeInactive));
}
