// The chairs tab: every chair, inactive ones muted, the branch column only
// for a clinic with more than one branch, and the chair dialog.
import { useQuery } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { controlInPlace } from '../../shared/ui/focus_after';
import { ChairDialog } from './ChairDialog';
import { branchesQuery, chairsQuery } from './queries';
import { useRefreshGroup } from '../../app/cache/refresh_groups';
import { ListFrame, TabHeader, TD, TH } from './tab_parts';
import type { Chair } from './types';

export function ChairsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const chairs = useQuery(chairsQuery(true));
  const branches = useQuery(branchesQuery());
  const invalidate = useRefreshGroup('chairs');
  const [editing, setEditing] = useState<Chair | 'new' | null>(null);
  const [deleting, setDeleting] = useState<Chair | null>(null);
  const area = useRef<HTMLElement>(null);
  // The deleted chair's row has left: its place's delete button, else the last one, else "Add chair".
  const deletedAt = useRef(0);
  const branchList = branches.data ?? [];
  const manyBranches = branchList.length > 1;
  const branchName = (id: string | null) => {
    const found = branchList.find((branch) => branch.id === id);
    return found ? name(found.nameAr, found.nameEn) || '—' : '—';
  };

  const remove = async (chair: Chair) => {
    try {
      await commands.chairDelete(chair.id);
      await invalidate();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  return (
    <section ref={area} data-tab="chairs">
      <TabHeader intro={t('staff.chairsIntro')}>
        <Button data-add onClick={() => setEditing('new')}>{t('staff.addChair')}</Button>
      </TabHeader>
      <ListFrame loading={chairs.isPending} empty={(chairs.data ?? []).length === 0} emptyText={t('staff.noChairs')}>
        <table className="w-full text-sm">
          <thead className="bg-slate-50">
            <tr>
              <th className={TH}>{t('common.nameAr')}</th>
              <th className={TH}>{t('common.nameEn')}</th>
              {manyBranches && <th className={TH}>{t('staff.branch')}</th>}
              <th className={TH}>{t('common.active')}</th>
              <th className={TH}>{t('common.actions')}</th>
            </tr>
          </thead>
          <tbody>
            {(chairs.data ?? []).map((chair) => (
              <tr key={chair.id} className={`border-t border-slate-100 ${chair.active ? '' : 'text-slate-500'}`}>
                <td className={TD} dir="rtl">{chair.nameAr || '—'}</td>
                <td className={TD}>{chair.nameEn || '—'}</td>
                {manyBranches && <td className={TD}>{branchName(chair.branchId)}</td>}
                <td className={TD}>{chair.active ? t('common.yes') : t('common.no')}</td>
                <td className={TD}>
                  <div className="flex gap-1">
                    <Button variant="ghost" aria-label={rowControlName(t('common.edit'), name(chair.nameAr, chair.nameEn))} onClick={() => setEditing(chair)}>{t('common.edit')}</Button>
                    <Button
                      data-delete
                      aria-label={rowControlName(t('common.delete'), name(chair.nameAr, chair.nameEn))}
                      variant="ghost"
                      onClick={() => {
                        deletedAt.current = (chairs.data ?? []).indexOf(chair);
                        setDeleting(chair);
                      }}
                    >
                      {t('common.delete')}
                    </Button>
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </ListFrame>
      {editing !== null && (
        <ChairDialog
          chair={editing === 'new' ? null : editing}
          branches={branchList}
          others={(chairs.data ?? []).filter((chair) => editing === 'new' || chair.id !== editing.id)}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        question={deleting ? t('staff.deleteConfirm', { name: name(deleting.nameAr, deleting.nameEn) }) : null}
        onConfirm={() => (deleting ? remove(deleting) : Promise.resolve())}
        onClose={() => setDeleting(null)}
        whenOpenerGone={() =>
          area.current?.querySelector('button[data-delete]')
            ? controlInPlace(area.current, 'button[data-delete]', deletedAt.current)
            : area.current?.querySelector<HTMLElement>('button[data-add]')
        }
      />
    </section>
  );
}
