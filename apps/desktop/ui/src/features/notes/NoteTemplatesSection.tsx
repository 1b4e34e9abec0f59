// The templates screen's clinical note templates: the list with editing and
// deleting, a new template, and the common templates added in one go.
import { useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';
import { NoteTemplateDialog } from './NoteTemplateDialog';
import { NOTE_TEMPLATES_KEY, useNoteTemplates, type NoteTemplate } from './notes';

type Editing = { template: NoteTemplate | null } | null;

export function NoteTemplatesSection() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const bilingual = useBilingualText();
  const notify = useToast();
  const client = useQueryClient();
  const { data, isPending } = useNoteTemplates(0);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<NoteTemplate | null>(null);
  const [loading, setLoading] = useState(false);
  const refresh = () => client.invalidateQueries({ queryKey: [...NOTE_TEMPLATES_KEY] });

  const loadStarter = async () => {
    setLoading(true);
    try {
      const count = await commands.noteTemplatesLoadStarter<number>();
      await refresh();
      notify(count > 0 ? t('noteTemplates.starterAdded', { count }) : t('noteTemplates.starterNone'));
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setLoading(false);
    }
  };

  const remove = async (template: NoteTemplate) => {
    setDeleting(null);
    try {
      await commands.noteTemplateDelete(template.id);
      await refresh();
      notify(t('common.movedToTrash'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  return (
    <section aria-label={t('noteTemplates.title')} data-section="note-templates" className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="font-semibold text-slate-900">{t('noteTemplates.title')}</h2>
          <p className="text-sm text-slate-600">{t('noteTemplates.intro')}</p>
        </div>
        <span className="flex gap-2">
          <Button variant="secondary" disabled={loading} busy={loading} onClick={() => void loadStarter()}>
            {t('noteTemplates.loadStarter')}
          </Button>
          <Button icon={<Plus aria-hidden="true" className="size-4" />} onClick={() => setEditing({ template: null })}>
            {t('noteTemplates.add')}
          </Button>
        </span>
      </div>
      {isPending ? (
        <div className="flex justify-center p-4">
          <Spinner className="size-6" />
        </div>
      ) : !data || data.length === 0 ? (
        <p className="text-slate-600">{t('noteTemplates.empty')}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-slate-100">
          {data.map((template) => (
            <li key={template.id} data-note-template={template.id} className="flex items-start gap-2 py-2">
              <div className="min-w-0 flex-1">
                <p className="font-medium text-slate-900">{template.title}</p>
                <p dir="auto" className="line-clamp-2 whitespace-pre-line text-sm text-slate-600">
                  {bilingual(template.bodyAr, template.bodyEn)}
                </p>
              </div>
              <Button
                variant="ghost"
                className="px-2"
                aria-label={rowControlName(t('common.edit'), template.title)}
                icon={<Pencil aria-hidden="true" className="size-4" />}
                onClick={() => setEditing({ template })}
              >
                {t('common.edit')}
              </Button>
              <Button
                variant="ghost"
                className="px-2"
                aria-label={rowControlName(t('common.delete'), template.title)}
                icon={<Trash2 aria-hidden="true" className="size-4" />}
                onClick={() => setDeleting(template)}
              >
                {t('common.delete')}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {editing && <NoteTemplateDialog template={editing.template} onClose={() => setEditing(null)} />}
      <ConfirmDialog
        open={deleting !== null}
        title={t('common.confirm')}
        message={t('noteTemplates.deleteConfirm', { name: deleting?.title ?? '' })}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
