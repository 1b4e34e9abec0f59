// The questionnaire settings screen (route /settings/medical): every live
// question in order, with moving, editing, deleting, adding one and adding
// the recommended ones.
import { useQueryClient } from '@tanstack/react-query';
import { ArrowDown, ArrowUp, ListPlus, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { QuestionDialog } from './QuestionDialog';
import { MEDICAL_QUESTIONS_KEY, useMedicalQuestions, type QuestionRecord } from './questions';

type Editing = { question: QuestionRecord | null } | null;

function Badge({ tone, children }: { tone: 'muted' | 'amber'; children: ReactNode }) {
  const look = tone === 'amber' ? 'bg-amber-100 text-amber-900' : 'bg-slate-100 text-slate-600';
  return <span className={`rounded px-1.5 py-0.5 text-xs ${look}`}>{children}</span>;
}

function IconButton({ label, icon, onClick, disabled }: { label: string; icon: ReactNode; onClick: () => void; disabled?: boolean }) {
  return <Button variant="ghost" aria-label={label} title={label} onClick={onClick} disabled={disabled} icon={icon} className="px-2" />;
}

export function MedicalFormScreen() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const { data, isPending, isError } = useMedicalQuestions(true);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  // Header and row actions: on success the lists reload, a failure is a toast.
  const run = async (action: () => Promise<unknown>) => {
    try {
      await action();
      await client.invalidateQueries({ queryKey: MEDICAL_QUESTIONS_KEY });
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const addDefaults = () =>
    run(async () => {
      const count = await commands.medicalSeedDefaults<number>();
      notify(t('questions.addedDefaults', { count }));
    });
  const remove = (id: string) => {
    setDeleting(null);
    void run(() => commands.medicalQuestionDelete(id));
  };

  const questions = isError ? [] : (data ?? []);
  return (
    <div data-screen="medical-form" className="mx-auto flex max-w-4xl flex-col gap-6">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h1 className="text-2xl font-semibold text-slate-900">{t('questions.title')}</h1>
          <p className="mt-1 text-slate-600">{t('questions.intro')}</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" icon={<ListPlus aria-hidden="true" className="size-4" />} onClick={() => void addDefaults()}>
            {t('questions.addDefaults')}
          </Button>
          <Button icon={<Plus aria-hidden="true" className="size-4" />} onClick={() => setEditing({ question: null })}>
            {t('questions.add')}
          </Button>
        </div>
      </header>
      <section className="rounded-xl border border-slate-200 bg-white">
        {isPending ? (
          <div className="flex justify-center p-6">
            <Spinner className="size-6" />
          </div>
        ) : questions.length === 0 ? (
          <p className="p-6 text-slate-600">{t('questions.empty')}</p>
        ) : (
          <ol className="divide-y divide-slate-200">
            {questions.map((question, index) => (
              <li key={question.id} data-question={question.id} className="flex items-center gap-3 px-4 py-3">
                <span className="w-6 shrink-0 text-end text-sm tabular-nums text-slate-500">{index + 1}</span>
                <div className="min-w-0 flex-1">
                  <p className={`break-words font-medium ${question.active ? 'text-slate-900' : 'text-slate-500'}`}>
                    {bilingual(question.textAr, question.textEn)}
                  </p>
                  <div className="mt-1 flex flex-wrap gap-1.5">
                    <Badge tone="muted">{t(`questions.types.${question.answerType}`)}</Badge>
                    {question.alert && <Badge tone="amber">{t('questions.alertBadge')}</Badge>}
                    {!question.active && <Badge tone="muted">{t('questions.inactive')}</Badge>}
                  </div>
                </div>
                <div className="flex shrink-0 items-center">
                  <IconButton
                    label={t('questions.moveUp')}
                    icon={<ArrowUp aria-hidden="true" className="size-4" />}
                    disabled={index === 0}
                    onClick={() => void run(() => commands.medicalQuestionMove(question.id, -1))}
                  />
                  <IconButton
                    label={t('questions.moveDown')}
                    icon={<ArrowDown aria-hidden="true" className="size-4" />}
                    disabled={index === questions.length - 1}
                    onClick={() => void run(() => commands.medicalQuestionMove(question.id, 1))}
                  />
                  <IconButton label={t('common.edit')} icon={<Pencil aria-hidden="true" className="size-4" />} onClick={() => setEditing({ question })} />
                  <IconButton label={t('common.delete')} icon={<Trash2 aria-hidden="true" className="size-4" />} onClick={() => setDeleting(question.id)} />
                </div>
              </li>
            ))}
          </ol>
        )}
      </section>
      {editing && <QuestionDialog question={editing.question} onClose={() => setEditing(null)} />}
      <ConfirmDialog
        open={deleting !== null}
        message={t('questions.deleteConfirm')}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => deleting && remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
