// What the staff tabs share: the header row, the list frame with its spinner
// and empty text, the row's edit and delete buttons, the delete question with
// the move to the trash behind it, and a dialog's failure line.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';

export function TabHeader({ intro, children }: { intro: ReactNode; children?: ReactNode }) {
  return (
    <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
      <p className="min-w-0 flex-1 text-sm text-slate-600">{intro}</p>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}

export function ListFrame({ loading, empty, emptyText, children }: { loading: boolean; empty: boolean; emptyText: ReactNode; children: ReactNode }) {
  if (loading)
    return (
      <div className="flex justify-center py-8">
        <Spinner className="size-6" />
      </div>
    );
  if (empty) return <p className="py-6 text-center text-slate-500">{emptyText}</p>;
  return <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white">{children}</div>;
}

export function FailureAlert({ text }: { text: string | null }) {
  return text ? (
    <div className="mt-4">
      <Callout tone="danger">{text}</Callout>
    </div>
  ) : null;
}

// A row's actions: its own buttons first, then Edit and Delete (marked
// data-delete, for the focus once a row has left). With `name`, each button
// is named with the row ("Edit Dr Sara").
export function RowActions({
  name,
  onEdit,
  onDelete,
  children,
}: {
  name?: string;
  onEdit: () => void;
  onDelete: () => void;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const named = (label: string) => (name === undefined ? undefined : rowControlName(label, name));
  return (
    <div className="flex flex-wrap gap-1">
      {children}
      <Button variant="ghost" aria-label={named(t('common.edit'))} onClick={onEdit}>
        {t('common.edit')}
      </Button>
      <Button variant="ghost" aria-label={named(t('common.delete'))} data-delete onClick={onDelete}>
        {t('common.delete')}
      </Button>
    </div>
  );
}

// Deleting a record of a tab: `ask(row)` opens the question; once confirmed
// the record goes to the trash, the lists are refreshed and a toast says so,
// or the failure's text is shown.
export function useDeleteFlow<Row>({
  remove,
  refresh,
  question,
  whenOpenerGone,
}: {
  remove: (row: Row) => Promise<unknown>;
  refresh: () => Promise<void>;
  question: (row: Row) => ReactNode;
  whenOpenerGone?: () => HTMLElement | null | undefined;
}): { ask: (row: Row) => void; dialog: ReactNode } {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const [deleting, setDeleting] = useState<Row | null>(null);
  const run = async (row: Row) => {
    try {
      await remove(row);
      await refresh();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const dialog = (
    <ConfirmDeleteDialog
      question={deleting === null ? null : question(deleting)}
      onConfirm={() => (deleting === null ? Promise.resolve() : run(deleting))}
      onClose={() => setDeleting(null)}
      whenOpenerGone={whenOpenerGone}
    />
  );
  return { ask: setDeleting, dialog };
}
