// The procedure categories: every category with its remove button, and a
// row that adds one. Names are not edited here.
import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { textOrNull, type ProcedureCategory } from '../../shared/staff/types';

// A list that could not be read shows as empty, as everywhere on the tab.
export function ProcedureCategoriesDialog({
  categories,
  onClose,
}: {
  categories: ProcedureCategory[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const lang = useLanguage();
  const errorText = useErrorText();
  const notify = useToast();
  const invalidate = useRefreshGroup('catalog');
  const [nameAr, setNameAr] = useState('');
  const [nameEn, setNameEn] = useState('');
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<ProcedureCategory | null>(null);
  const shownName = (category: ProcedureCategory) =>
    (lang === 'ar' ? category.nameAr || category.nameEn : category.nameEn || category.nameAr) ?? '';
  const otherName = (category: ProcedureCategory) =>
    category.nameAr && category.nameEn ? (lang === 'ar' ? category.nameEn : category.nameAr) : null;

  const add = async () => {
    setAdding(true);
    try {
      await commands.procedureCategorySave(null, {
        nameAr: textOrNull(nameAr),
        nameEn: textOrNull(nameEn),
        active: true,
      });
      await invalidate();
      setNameAr('');
      setNameEn('');
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setAdding(false);
    }
  };

  const remove = async (category: ProcedureCategory) => {
    try {
      await commands.procedureCategoryDelete(category.id);
      await invalidate();
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  return (
    <ModalDialog
      open
      title={t('staff.categories')}
      onClose={onClose}
      footer={
        <Button variant="secondary" onClick={onClose}>
          {t('common.close')}
        </Button>
      }
    >
      {categories.length === 0 ? (
        <p className="text-slate-500">{t('staff.noCategories')}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-slate-100 rounded-md border border-slate-200 px-3">
          {categories.map((category) => (
            <li key={category.id} className="flex items-center justify-between gap-2 py-2">
              <span>
                {shownName(category)}
                {otherName(category) && <span className="ms-2 text-sm text-slate-500">{otherName(category)}</span>}
              </span>
              <Button
                variant="ghost"
                aria-label={rowControlName(t('common.delete'), shownName(category))}
                title={t('common.delete')}
                icon={<Trash2 className="size-4" aria-hidden="true" />}
                onClick={() => setRemoving(category)}
              />
            </li>
          ))}
        </ul>
      )}
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <input
          autoComplete="off"
          dir="rtl"
          aria-label={t('common.nameAr')}
          placeholder={t('common.nameAr')}
          value={nameAr}
          onChange={(event) => setNameAr(event.target.value)}
          className={`${INPUT_CLASS} min-w-0 flex-1`}
        />
        <input
          autoComplete="off"
          dir="ltr"
          aria-label={t('common.nameEn')}
          placeholder={t('common.nameEn')}
          value={nameEn}
          onChange={(event) => setNameEn(event.target.value)}
          className={`${INPUT_CLASS} min-w-0 flex-1`}
        />
        <Button
          onClick={() => void add()}
          disabled={adding || (nameAr.trim() === '' && nameEn.trim() === '')}
          busy={adding}
          icon={<Plus className="size-4" aria-hidden="true" />}
        >
          {t('staff.addCategory')}
        </Button>
      </div>
      <ConfirmDeleteDialog
        question={removing ? t('staff.categoryDeleteConfirm', { name: shownName(removing) }) : null}
        onConfirm={() => (removing ? remove(removing) : Promise.resolve())}
        onClose={() => setRemoving(null)}
      />
    </ModalDialog>
  );
}
