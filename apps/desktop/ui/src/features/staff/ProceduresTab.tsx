// The procedure catalogue: the price list filtered by category, the
// procedure dialog, the starter set and the categories dialog.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { ProcedureCategoriesDialog } from './ProcedureCategoriesDialog';
import { ProcedureDialog } from './ProcedureDialog';
import { procedureCategoriesQuery, proceduresQuery } from '../../shared/staff/queries';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { ListFrame, RowActions, TabHeader, useDeleteFlow } from './tab_parts';
import type { Procedure } from '../../shared/staff/types';

// The filter value of the procedures without a category.
export const NO_CATEGORY = '-';

export function filterProcedures(list: Procedure[], filter: string): Procedure[] {
  if (filter === '') return list;
  if (filter === NO_CATEGORY) return list.filter((procedure) => !procedure.categoryId);
  return list.filter((procedure) => procedure.categoryId === filter);
}

export function ProceduresTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const procedures = useQuery(proceduresQuery(true));
  // A list that cannot be read leaves the filter, the column, the form and the dialog without categories.
  const categories = useQuery(procedureCategoriesQuery(true));
  const invalidate = useRefreshGroup('catalog');
  const [filter, setFilter] = useState('');
  const [editing, setEditing] = useState<Procedure | 'new' | null>(null);
  const [managing, setManaging] = useState(false);
  const [loading, setLoading] = useState(false);
  const categoryList = categories.isError ? [] : (categories.data ?? []);
  const all = procedures.data ?? [];
  const shown = filterProcedures(all, filter);
  const categoryName = (id: string | null) => {
    const found = categoryList.find((category) => category.id === id);
    return found ? name(found.nameAr, found.nameEn) || '—' : '—';
  };

  const deletion = useDeleteFlow<Procedure>({
    remove: (procedure) => commands.procedureDelete(procedure.id),
    refresh: invalidate,
    question: (procedure) => t('staff.deleteConfirm', { name: name(procedure.nameAr, procedure.nameEn) }),
  });

  const columns: Column<Procedure>[] = [
    { id: 'code', header: t('staff.code'), cell: (procedure) => <bdi dir="ltr">{procedure.code || '—'}</bdi> },
    { id: 'nameAr', header: t('common.nameAr'), dir: 'rtl', cell: (procedure) => procedure.nameAr || '—' },
    { id: 'nameEn', header: t('common.nameEn'), cell: (procedure) => procedure.nameEn || '—' },
    { id: 'category', header: t('staff.category'), cell: (procedure) => categoryName(procedure.categoryId) },
    { id: 'scope', header: t('staff.scope'), cell: (procedure) => t(`staff.scopes.${procedure.scope}`) },
    {
      id: 'price',
      header: t('staff.price'),
      cell: (procedure) =>
        procedure.defaultPricePt === 0 ? (
          <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700">{t('staff.priceNotSet')}</span>
        ) : (
          format.money(procedure.defaultPricePt)
        ),
    },
    {
      id: 'duration',
      header: t('staff.defaultDuration'),
      cell: (procedure) => (procedure.defaultDurationMin ? t('staff.minutes', { n: format.number(procedure.defaultDurationMin) }) : '—'),
    },
    { id: 'active', header: t('common.active'), cell: (procedure) => (procedure.active ? t('common.yes') : t('common.no')) },
    {
      id: 'actions',
      header: t('common.actions'),
      cell: (procedure) => <RowActions name={name(procedure.nameAr, procedure.nameEn)} onEdit={() => setEditing(procedure)} onDelete={() => deletion.ask(procedure)} />,
    },
  ];

  const loadStarter = async () => {
    setLoading(true);
    try {
      const count = await commands.proceduresLoadStarter<number>();
      await invalidate();
      notify(count > 0 ? t('staff.starterAdded', { count }) : t('staff.starterNone'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setLoading(false);
    }
  };

  return (
    <section data-tab="procedures">
      <TabHeader intro={t('staff.proceduresIntro')}>
        <Button variant="secondary" title={t('staff.starterHint')} onClick={() => void loadStarter()} disabled={loading} busy={loading}>
          {t('staff.loadStarter')}
        </Button>
        <Button variant="secondary" onClick={() => setManaging(true)}>
          {t('staff.manageCategories')}
        </Button>
        <Button onClick={() => setEditing('new')}>{t('staff.addProcedure')}</Button>
      </TabHeader>
      {categoryList.length > 0 && (
        <label className="mb-3 flex items-center gap-2 text-sm">
          <span className="text-slate-600">{t('staff.category')}</span>
          <select value={filter} onChange={(event) => setFilter(event.target.value)} className="rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm">
            <option value="">{t('staff.allCategories')}</option>
            {categoryList.map((category) => (
              <option key={category.id} value={category.id}>
                {name(category.nameAr, category.nameEn)}
              </option>
            ))}
            <option value={NO_CATEGORY}>{t('staff.noCategory')}</option>
          </select>
        </label>
      )}
      <ListFrame loading={procedures.isPending} empty={all.length === 0} emptyText={t('staff.noProcedures')}>
        <DataTable
          shaded
          label={t('staff.tabs.procedures')}
          columns={columns}
          rows={shown}
          rowKey={(procedure) => procedure.id}
          rowClass={(procedure) => (procedure.active ? '' : 'text-slate-500')}
        />
      </ListFrame>
      {editing !== null && <ProcedureDialog procedure={editing === 'new' ? null : editing} categories={categoryList} onClose={() => setEditing(null)} />}
      {managing && <ProcedureCategoriesDialog categories={categoryList} onClose={() => setManaging(false)} />}
      {deletion.dialog}
    </section>
  );
}
