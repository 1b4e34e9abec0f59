// The procedure catalogue: the price list filtered by category, the
// procedure dialog, the starter set and the categories dialog.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { ProcedureCategoriesDialog } from './ProcedureCategoriesDialog';
import { ProcedureDialog } from './ProcedureDialog';
import { procedureCategoriesQuery, proceduresQuery } from './queries';
import { useRefreshGroup } from '../../app/cache/refresh_groups';
import { ListFrame, TabHeader, TD, TH } from './tab_parts';
import type { Procedure } from './types';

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
  const [deleting, setDeleting] = useState<Procedure | null>(null);
  const [managing, setManaging] = useState(false);
  const [loading, setLoading] = useState(false);
  const categoryList = categories.isError ? [] : (categories.data ?? []);
  const all = procedures.data ?? [];
  const shown = filterProcedures(all, filter);
  const categoryName = (id: string | null) => {
    const found = categoryList.find((category) => category.id === id);
    return found ? name(found.nameAr, found.nameEn) || '—' : '—';
  };

  const remove = async (procedure: Procedure) => {
    try {
      await commands.procedureDelete(procedure.id);
      await invalidate();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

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
        <table className="w-full text-sm">
          <thead className="bg-slate-50">
            <tr>
              <th className={TH}>{t('staff.code')}</th>
              <th className={TH}>{t('common.nameAr')}</th>
              <th className={TH}>{t('common.nameEn')}</th>
              <th className={TH}>{t('staff.category')}</th>
              <th className={TH}>{t('staff.scope')}</th>
              <th className={TH}>{t('staff.price')}</th>
              <th className={TH}>{t('staff.defaultDuration')}</th>
              <th className={TH}>{t('common.active')}</th>
              <th className={TH}>{t('common.actions')}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((procedure) => (
              <tr key={procedure.id} className={`border-t border-slate-100 ${procedure.active ? '' : 'text-slate-500'}`}>
                <td className={TD}>
                  <bdi dir="ltr">{procedure.code || '—'}</bdi>
                </td>
                <td className={TD} dir="rtl">{procedure.nameAr || '—'}</td>
                <td className={TD}>{procedure.nameEn || '—'}</td>
                <td className={TD}>{categoryName(procedure.categoryId)}</td>
                <td className={TD}>{t(`staff.scopes.${procedure.scope}`)}</td>
                <td className={TD}>
                  {procedure.defaultPricePt === 0 ? (
                    <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700">{t('staff.priceNotSet')}</span>
                  ) : (
                    format.money(procedure.defaultPricePt)
                  )}
                </td>
                <td className={TD}>{procedure.defaultDurationMin ? t('staff.minutes', { n: format.number(procedure.defaultDurationMin) }) : '—'}</td>
                <td className={TD}>{procedure.active ? t('common.yes') : t('common.no')}</td>
                <td className={TD}>
                  <div className="flex flex-wrap gap-1">
                    <Button variant="ghost" aria-label={rowControlName(t('common.edit'), name(procedure.nameAr, procedure.nameEn))} onClick={() => setEditing(procedure)}>{t('common.edit')}</Button>
                    <Button variant="ghost" aria-label={rowControlName(t('common.delete'), name(procedure.nameAr, procedure.nameEn))} onClick={() => setDeleting(procedure)}>{t('common.delete')}</Button>
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </ListFrame>
      {editing !== null && <ProcedureDialog procedure={editing === 'new' ? null : editing} categories={categoryList} onClose={() => setEditing(null)} />}
      {managing && <ProcedureCategoriesDialog categories={categoryList} onClose={() => setManaging(false)} />}
      <ConfirmDeleteDialog
        question={deleting ? t('staff.deleteConfirm', { name: name(deleting.nameAr, deleting.nameEn) }) : null}
        onConfirm={() => (deleting ? remove(deleting) : Promise.resolve())}
        onClose={() => setDeleting(null)}
      />
    </section>
  );
}
