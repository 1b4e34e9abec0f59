// The questionnaire editor's question form and the manual alert form.
import { z } from 'zod';
import { ALWAYS, eitherLanguage, fail, flag, text, trimmed } from './fragments';

const CHOICE_TYPES = new Set(['single_choice', 'multi_choice']);

export const questionSchema = z
  .object({
    textAr: text(),
    textEn: text(),
    answerType: z.enum(['yes_no', 'text', 'single_choice', 'multi_choice']),
    options: z.array(z.object({ value: text(), ar: text(), en: text() })),
    alertKind: z.enum(['none', 'yes', 'answered', 'options']),
    alertValues: z.array(z.string()),
    alertTextAr: text(),
    alertTextEn: text(),
    active: flag(),
  })
  .superRefine((values, ctx) => {
    eitherLanguage(values, ctx, 'textAr', 'textEn', 'errors.question_text_required');
    const choice = CHOICE_TYPES.has(values.answerType);
    const options = Array.isArray(values.options) ? values.options : [];
    const withText = options.filter((option) => option?.ar?.trim() || option?.en?.trim());
    if (choice && withText.length < 2) fail(ctx, ['options'], 'errors.options_required');
    const badRule =
      (values.alertKind === 'yes' && values.answerType !== 'yes_no') ||
      (values.alertKind === 'options' &&
        (!choice || !Array.isArray(values.alertValues) || values.alertValues.length === 0));
    if (badRule) fail(ctx, ['alertKind'], 'errors.invalid_alert_rule');
  }, ALWAYS);

export type QuestionForm = z.input<typeof questionSchema>;

export const NEW_QUESTION_FORM: QuestionForm = {
  textAr: '',
  textEn: '',
  answerType: 'yes_no',
  options: [],
  alertKind: 'none',
  alertValues: [],
  alertTextAr: '',
  alertTextEn: '',
  active: true,
};

const orNull = (value: string) => (value.trim() === '' ? null : value.trim());

// The question as the editor loads it: texts as empty text for null, the
// alert kind ("none" without a rule) and its values for an options rule.
export interface QuestionRecord {
  id: string;
  textAr: string | null;
  textEn: string | null;
  answerType: QuestionForm['answerType'];
  options: { value: string; ar: string | null; en: string | null }[];
  alert: { kind: 'yes' | 'answered' | 'options'; values?: string[] } | null;
  alertTextAr: string | null;
  alertTextEn: string | null;
  sort: number;
  active: boolean;
}

export function questionFormDefaults(question?: QuestionRecord | null): QuestionForm {
  if (!question) return { ...NEW_QUESTION_FORM, options: [], alertValues: [] };
  return {
    textAr: question.textAr ?? '',
    textEn: question.textEn ?? '',
    answerType: question.answerType,
    options: question.options.map((option) => ({ value: option.value, ar: option.ar ?? '', en: option.en ?? '' })),
    alertKind: question.alert?.kind ?? 'none',
    alertValues: question.alert?.kind === 'options' ? [...(question.alert.values ?? [])] : [],
    alertTextAr: question.alertTextAr ?? '',
    alertTextEn: question.alertTextEn ?? '',
    active: question.active,
  };
}

// The question input: options only for choice types and only those with a
// text, the k-th of them with an empty value sent as "o" + k (k counted among
// the kept ones, which are all that is sent), the alert rule, texts trimmed or null.
export function questionInputOf(form: QuestionForm) {
  const choice = CHOICE_TYPES.has(form.answerType);
  const options = choice
    ? form.options
        .filter((option) => option.ar.trim() || option.en.trim())
        .map((option, index) => ({
          value: option.value.trim() || `o${index + 1}`,
          ar: orNull(option.ar),
          en: orNull(option.en),
        }))
    : [];
  const alert =
    form.alertKind === 'none'
      ? null
      : form.alertKind === 'options'
        ? { kind: 'options', values: form.alertValues }
        : { kind: form.alertKind };
  return {
    textAr: orNull(form.textAr),
    textEn: orNull(form.textEn),
    answerType: form.answerType,
    options,
    alert,
    alertTextAr: orNull(form.alertTextAr),
    alertTextEn: orNull(form.alertTextEn),
    active: form.active,
  };
}

export const alertSchema = z.object({
  severity: z.enum(['info', 'warning', 'critical']),
  text: trimmed().min(1, 'errors.alert_text_required'),
  active: flag(),
});
