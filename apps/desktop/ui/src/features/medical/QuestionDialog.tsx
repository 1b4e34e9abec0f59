// The dialog that adds or edits one question of the questionnaire: texts,
// answer type, choices, when it raises an alert, and whether it is asked.
import { useQueryClient } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';
import { useId, useState } from 'react';
import { useFieldArray, useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { CheckboxField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { useFieldError, useSchemaForm } from '../../shared/forms/useSchemaForm';
import {
  questionFormDefaults,
  questionInputOf,
  questionSchema,
  type QuestionForm,
} from '../../shared/forms/schemas/medical';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { MEDICAL_QUESTIONS_KEY, type QuestionRecord } from './questions';

const ANSWER_TYPES = ['yes_no', 'text', 'single_choice', 'multi_choice'] as const;
const isChoice = (type: string) => type === 'single_choice' || type === 'multi_choice';
const PLAIN_INPUT = 'w-full rounded-md border border-slate-300 px-2 py-1.5 text-sm';

// "o" and the time in base 36; two choices added within one millisecond
// would share it, so the later one takes the next free number.
function freshValue(options: QuestionForm['options']): string {
  const taken = new Set(options.map((option) => option.value));
  let stamp = Date.now();
  while (taken.has(`o${stamp.toString(36)}`)) stamp += 1;
  return `o${stamp.toString(36)}`;
}

function QuestionOptionsEditor() {
  const { t } = useTranslation();
  const { control, register, getValues } = useFormContext<QuestionForm>();
  const { fields, append, remove } = useFieldArray({ control, name: 'options' });
  // A field array keeps the error of the whole list under "root".
  const rootError = useFieldError('options.root');
  const listError = useFieldError('options');
  const error = rootError ?? listError;
  return (
    <fieldset className="flex flex-col gap-2" data-group="options">
      <legend className="mb-1 text-sm font-medium text-slate-700">{t('questions.options')}</legend>
      {fields.map((field, index) => (
        <div key={field.id} className="flex items-center gap-2" data-option={index}>
          <input
            autoComplete="off"
            {...register(`options.${index}.ar`)}
            dir="rtl"
            placeholder={t('questions.optionAr')}
            aria-label={t('questions.optionAr')}
            className={PLAIN_INPUT}
          />
          <input
            autoComplete="off"
            {...register(`options.${index}.en`)}
            dir="ltr"
            placeholder={t('questions.optionEn')}
            aria-label={t('questions.optionEn')}
            className={PLAIN_INPUT}
          />
          <Button
            variant="ghost"
            aria-label={t('questions.removeOption')}
            title={t('questions.removeOption')}
            onClick={() => remove(index)}
            icon={<Trash2 aria-hidden="true" className="size-4" />}
          />
        </div>
      ))}
      <div>
        <Button
          variant="link"
          icon={<Plus aria-hidden="true" className="size-4" />}
          onClick={() => append({ value: freshValue(getValues('options')), ar: '', en: '' })}
        >
          {t('questions.addOption')}
        </Button>
      </div>
      {error && (
        <p className="text-xs text-red-700" data-field-error="options">
          {error}
        </p>
      )}
    </fieldset>
  );
}

function AlertRuleEditor() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const name = useId();
  const { control, setValue } = useFormContext<QuestionForm>();
  const [answerType, alertKind, alertValues, options] = useWatch({
    control,
    name: ['answerType', 'alertKind', 'alertValues', 'options'],
  });
  const error = useFieldError('alertKind');
  const kinds: { kind: QuestionForm['alertKind']; label: string }[] = [
    { kind: 'none', label: t('questions.alertNone') },
    ...(answerType === 'yes_no' ? [{ kind: 'yes' as const, label: t('questions.alertYes') }] : []),
    { kind: 'answered', label: t('questions.alertAnswered') },
    ...(isChoice(answerType) ? [{ kind: 'options' as const, label: t('questions.alertOptions') }] : []),
  ];
  const values = alertValues ?? [];
  const toggle = (value: string, ticked: boolean) =>
    setValue('alertValues', ticked ? [...values, value] : values.filter((v) => v !== value), { shouldDirty: true });
  return (
    <fieldset className="flex flex-col gap-2 rounded-lg border border-slate-200 p-3" data-group="alert">
      <legend className="px-1 text-sm font-medium text-slate-700">{t('questions.alert')}</legend>
      {kinds.map(({ kind, label }) => (
        <label key={kind} className="flex items-center gap-2 text-sm">
          <input
            type="radio"
            name={name}
            checked={alertKind === kind}
            onChange={() => setValue('alertKind', kind, { shouldDirty: true })}
          />
          {label}
        </label>
      ))}
      {alertKind === 'options' && (
        <div className="flex flex-wrap gap-3 ps-6" data-group="alert-values">
          {(options ?? [])
            .filter((option) => option.ar.trim() || option.en.trim())
            .map((option) => (
              <label key={option.value} className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={values.includes(option.value)}
                  onChange={(event) => toggle(option.value, event.target.checked)}
                />
                {bilingual(option.ar.trim(), option.en.trim())}
              </label>
            ))}
        </div>
      )}
      {error && (
        <p className="text-xs text-red-700" data-field-error="alertKind">
          {error}
        </p>
      )}
      {alertKind !== 'none' && (
        <div className="grid gap-3 sm:grid-cols-2">
          <TextField name="alertTextAr" label={t('questions.alertTextAr')} dir="rtl" hint={t('questions.alertHint')} />
          <TextField name="alertTextEn" label={t('questions.alertTextEn')} dir="ltr" />
        </div>
      )}
    </fieldset>
  );
}

function AnswerTypeDependents() {
  const answerType = useWatch<QuestionForm, 'answerType'>({ name: 'answerType' });
  return isChoice(answerType) ? <QuestionOptionsEditor /> : null;
}

// Shown for a new question (`question` null) or for the record as listed.
export function QuestionDialog({ question, onClose }: { question: QuestionRecord | null; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const formId = useId();
  const form = useSchemaForm(questionSchema, questionFormDefaults(question));
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async (values: QuestionForm) => {
    setFailure(null);
    setSaving(true);
    try {
      await commands.medicalQuestionSave(question?.id ?? null, questionInputOf(values));
      void client.invalidateQueries({ queryKey: MEDICAL_QUESTIONS_KEY });
      onClose();
      notify(t('common.saved'));
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalDialog
      open
      title={question ? t('questions.edit') : t('questions.add')}
      onClose={onClose}
      widthClass="w-[min(46rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId={formId} busy={saving} cancelWhileBusy onCancel={onClose} />}
    >
      <SchemaForm
        form={form}
        onValid={(values) => void save(values as QuestionForm)}
        id={formId}
        className="flex max-h-[65vh] flex-col gap-4 overflow-y-auto p-1"
      >
        <div className="grid gap-3 sm:grid-cols-2">
          <TextField name="textAr" label={t('questions.textAr')} dir="rtl" autoFocus />
          <TextField name="textEn" label={t('questions.textEn')} dir="ltr" />
        </div>
        <SelectField
          name="answerType"
          label={t('questions.type')}
          options={ANSWER_TYPES.map((type) => ({ value: type, label: t(`questions.types.${type}`) }))}
        />
        <AnswerTypeDependents />
        <AlertRuleEditor />
        <CheckboxField name="active" label={t('questions.active')} />
        {failure && <Callout tone="danger">{failure}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
