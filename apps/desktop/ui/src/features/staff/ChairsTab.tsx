// The chairs tab: every chair, inactive ones muted, the branch column only
// for a clinic with more than one branch, and the chair dialog.
import { useQuery } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { controlInPlace } from '../../shared/ui/focus_after';
import { ChairDialog } from './ChairDialog';
import { branchesQuery, chairsQuery } from '../../shared/staff/queries';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { ListFrame, RowActions, TabHeader, useDeleteFlow } from './tab_parts';
import type { Chair } from '../../shared/staff/types';

export function ChairsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const chairs = useQuery(chairsQuery(true));
  const branches = useQuery(branchesQuery());
  const invalidate = useRefreshGroup('chairs');
  const [editing, setEditing] = useState<Chair | 'new' | null>(null);
  const area = useRef<HTMLElement>(null);
  // The deleted chair's row has left: its place's delete button, else the last one, else "Add chair".
  const deletedAt = useRef(0);
  const list = chairs.data ?? [];
  const branchList = branches.data ?? [];
  const manyBranches = branchList.length > 1;
  const branchName = (id: string | null) => {
    const found = branchList.find((branch) => branch.id === id);
    return found ? name(found.nameAr, found.nameEn) || '—' : '—';
  };
  const deletion = useDeleteFlow<Chair>({
    remove: (chair) => commands.chairDelete(chair.id),
    refresh: invalidate,
    question: (chair) => t('staff.deleteConfirm', { name: name(chair.nameAr, chair.nameEn) }),
    whenOpenerGone: () =>
      area.current?.querySelector('button[data-delete]')
        ? controlInPlace(area.current, 'button[data-delete]', deletedAt.current)
        : area.current?.querySelector<HTMLElement>('button[data-add]'),
  });

  const columns: Column<Chair>[] = [
    { id: 'nameAr', header: t('common.nameAr'), dir: 'rtl', cell: (chair) => chair.nameAr || '—' },
    { id: 'nameEn', header: t('common.nameEn'), cell: (chair) => chair.nameEn || '—' },
    ...(manyBranches ? [{ id: 'branch', header: t('staff.branch'), cell: (chair: Chair) => branchName(chair.branchId) }] : []),
    { id: 'active', header: t('common.active'), cell: (chair) => (chair.active ? t('common.yes') : t('common.no')) },
    {
      id: 'actions',
      header: t('common.actions'),
      cell: (chair) => (
        <RowActions
          name={name(chair.nameAr, chair.nameEn)}
          onEdit={() => setEditing(chair)}
          onDelete={() => {
            deletedAt.current = list.indexOf(chair);
            deletion.ask(chair);
          }}
        />
      ),
    },
  ];

  return (
    <section ref={area} data-tab="chairs">
      <TabHeader intro={t('staff.chairsIntro')}>
        <Button data-add onClick={() => setEditing('new')}>{t('staff.addChair')}</Button>
      </TabHeader>
      <ListFrame loading={chairs.isPending} empty={list.length === 0} emptyText={t('staff.noChairs')}>
        <DataTable shaded label={t('staff.tabs.chairs')} columns={columns} rows={list} rowKey={(chair) => chair.id} rowClass={(chair) => (chair.active ? '' : 'text-slate-500')} />
      </ListFrame>
      {editing !== null && (
        <ChairDialog
          chair={editing === 'new' ? null : editing}
          branches={branchList}
          others={list.filter((chair) => editing === 'new' || chair.id !== editing.id)}
          onClose={() => setEditing(null)}
        />
      )}
      {deletion.dialog}
    </section>
  );
}
