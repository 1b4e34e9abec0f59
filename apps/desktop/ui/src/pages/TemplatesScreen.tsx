// The message templates screen (route /settings/templates): the clinic's
// appointment reminder, the default template of purpose reminder.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../lib/i18n/hooks';
import { Callout } from '../shared/ui/Callout';
import { Spinner } from '../shared/ui/Spinner';
import { NoteTemplatesSection } from '../features/notes';
import { builtinReminderQuery, ReminderTemplateCard, templatesQuery } from '../features/templates';

export function TemplatesScreen() {
  const { t } = useTranslation();
  const templates = useQuery(templatesQuery());
  const builtin = useQuery(builtinReminderQuery());
  const errorText = useErrorText();
  const failure = templates.error ?? builtin.error;
  const current = templates.data?.find((template) => template.purpose === 'reminder' && template.isDefault) ?? null;
  return (
    <div data-screen="templates" className="mx-auto flex max-w-5xl flex-col gap-6">
      <header>
        <h1 className="text-2xl font-semibold text-slate-900">{t('templates.title')}</h1>
        <p className="mt-1 text-slate-600">{t('templates.intro')}</p>
      </header>
      {templates.data && builtin.data ? (
        // A new card once the template's id changes, so the first save restarts it from the stored texts.
        <ReminderTemplateCard key={current?.id ?? 'none'} current={current} builtin={builtin.data} />
      ) : failure ? (
        <Callout tone="danger">{errorText(failure)}</Callout>
      ) : (
        <div className="flex justify-center py-8">
          <Spinner className="size-6" />
        </div>
      )}
      <NoteTemplatesSection />
    </div>
  );
}
