// The trash (route /trash): every soft-deleted item, each restored with one
// press and no confirmation, since a restore can itself be undone by a delete.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Undo2 } from 'lucide-react';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { controlInPlace, useFocusAfter } from '../../shared/ui/focus_after';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';
import { tableName } from '../audit';
import { trashQuery, type TrashItem } from './queries';

export function TrashScreen() {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const list = useQuery(trashQuery());
  const area = useRef<HTMLDivElement>(null);
  // The restored row leaves: the focus goes to the restore button now in its place.
  const focusNext = useFocusAfter(list.data);

  const restore = async (item: TrashItem) => {
    try {
      await commands.trashRestore(item.tbl, item.id);
      const index = (list.data ?? []).indexOf(item);
      focusNext(() => controlInPlace(area.current, 'button[data-restore]', index));
      notify(t('trash.restored'), 'success');
      await queries.invalidateQueries();
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  const columns: Column<TrashItem>[] = [
    {
      id: 'type',
      header: t('trash.type'),
      cell: (item) => <span className="text-slate-500">{tableName(i18n, item.tbl)}</span>,
    },
    {
      id: 'item',
      header: t('trash.item'),
      cell: (item) => <span className="font-medium">{item.label ?? t('common.none')}</span>,
    },
    {
      id: 'deletedAt',
      header: t('trash.deletedAt'),
      cell: (item) => format.dateTime(item.deletedAt, { dateStyle: 'medium', timeStyle: 'short' }),
    },
    {
      id: 'deletedBy',
      header: t('trash.deletedBy'),
      cell: (item) => (item.deletedByName ? <Ltr>{item.deletedByName}</Ltr> : t('common.none')),
    },
    {
      id: 'actions',
      header: t('common.actions'),
      end: true,
      cell: (item) => (
        <Button
          data-restore
          variant="secondary"
          icon={<Undo2 className="size-4 rtl:-scale-x-100" aria-hidden="true" />}
          aria-label={rowControlName(t('common.restore'), item.label ?? tableName(i18n, item.tbl))}
          onClick={() => void restore(item)}
        >
          {t('common.restore')}
        </Button>
      ),
    },
  ];

  return (
    <div ref={area} data-screen="trash" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader title={t('trash.title')} description={t('trash.intro')} />
      <div className="rounded-xl border border-slate-200 bg-white p-2">
        {list.isPending ? (
          <div className="flex justify-center p-8">
            <Spinner className="size-6" />
          </div>
        ) : list.data && list.data.length === 0 ? (
          <p className="p-6 text-center text-slate-500">{t('trash.empty')}</p>
        ) : (
          <DataTable
            label={t('trash.title')}
            columns={columns}
            rows={list.data ?? []}
            rowKey={(item) => `${item.tbl}:${item.id}`}
          />
        )}
      </div>
    </div>
  );
}
