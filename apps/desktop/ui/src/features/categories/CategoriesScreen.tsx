// The patient categories (route /categories): an add form, and a table whose
// rows are edited in place or moved to the trash. Each category may carry a
// default discount, entered with the shared discount input.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Pencil, Plus, Trash2, X } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { TextField } from '../../shared/forms/fields';
import { categorySchema } from '../../shared/forms/schemas/admin';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { IconButton } from '../../shared/ui/IconButton';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import { DiscountField } from './DiscountField';
import { CATEGORIES_KEY, categoriesQuery, type PatientCategory } from './queries';
import {
  discountFromField,
  discountToField,
  INVALID,
  NO_DISCOUNT,
  type DiscountDto,
  type DiscountFieldState,
} from '../../shared/categories/discount_field';
import { showRefusalOnField } from '../../shared/forms/refused_field';

const orNull = (text: string) => (text === '' ? null : text);

function DiscountText({ discount }: { discount: DiscountDto | null }) {
  const { t } = useTranslation();
  const format = useFormat();
  if (discount === null) return <>{t('common.none')}</>;
  if (discount.kind === 'percent') return <>{`${format.plain(Math.round(discount.value / 100))}%`}</>;
  return <>{format.money(discount.value)}</>;
}

export function CategoryEditRow({ category, onDone }: { category: PatientCategory; onDone: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const [nameAr, setNameAr] = useState(category.nameAr ?? '');
  const [nameEn, setNameEn] = useState(category.nameEn ?? '');
  const [active, setActive] = useState(category.active);
  const [discount, setDiscount] = useState<DiscountFieldState>(discountToField(category.defaultDiscount));

  const save = async () => {
    const read = discountFromField(discount);
    if (read === INVALID) {
      notify(t('errors.invalid_discount'), 'error');
      return;
    }
    try {
      await commands.categoriesUpdate(category.id, {
        nameAr: orNull(nameAr),
        nameEn: orNull(nameEn),
        active,
        defaultDiscount: read,
      });
      notify(t('common.saved'), 'success');
      onDone();
      await queries.invalidateQueries({ queryKey: CATEGORIES_KEY });
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const cancel = () => {
    onDone();
    void queries.invalidateQueries({ queryKey: CATEGORIES_KEY });
  };

  return (
    <tr data-row={category.id} data-editing="" className="bg-sky-50">
      <td className="px-3 py-2">
        <input
          autoComplete="off"
          aria-label={t('common.nameAr')}
          dir="rtl"
          autoFocus
          value={nameAr}
          onChange={(e) => setNameAr(e.target.value)}
          className={INPUT_CLASS}
        />
      </td>
      <td className="px-3 py-2">
        <input
          autoComplete="off"
          aria-label={t('common.nameEn')}
          dir="ltr"
          value={nameEn}
          onChange={(e) => setNameEn(e.target.value)}
          className={INPUT_CLASS}
        />
      </td>
      <td className="px-3 py-2">
        <DiscountField state={discount} onChange={setDiscount} label={t('billing.categoryDiscount')} />
      </td>
      <td className="px-3 py-2">
        <input
          type="checkbox"
          aria-label={t('common.active')}
          checked={active}
          onChange={(e) => setActive(e.target.checked)}
          className="size-4"
        />
      </td>
      <td className="px-3 py-2 text-end whitespace-nowrap">
        <IconButton label={t('common.save')} onClick={() => void save()}>
          <Check className="size-4" aria-hidden="true" />
        </IconButton>
        <IconButton label={t('common.cancel')} onClick={cancel}>
          <X className="size-4" aria-hidden="true" />
        </IconButton>
      </td>
    </tr>
  );
}

const START = { nameAr: '', nameEn: '', active: true, discountKind: '' as const, discountValue: '' };

export function CategoriesScreen() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const pickName = useBilingualText();
  const notify = useToast();
  const queries = useQueryClient();
  const list = useQuery(categoriesQuery());
  const form = useSchemaForm(categorySchema, START);
  const [discount, setDiscount] = useState<DiscountFieldState>(NO_DISCOUNT);
  const [errorLine, setErrorLine] = useState<string | null>(null);
  // A discount that does not read is said under the discount itself.
  const [discountError, setDiscountError] = useState<string | null>(null);
  const discountNote = useId();
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<PatientCategory | null>(null);
  const addArea = useRef<HTMLDivElement>(null);

  const add = async (values: { nameAr: string; nameEn: string }) => {
    setErrorLine(null);
    setDiscountError(null);
    const read = discountFromField(discount);
    if (read === INVALID) {
      setDiscountError(t('errors.invalid_discount'));
      return;
    }
    try {
      await commands.categoriesCreate({
        nameAr: orNull(values.nameAr),
        nameEn: orNull(values.nameEn),
        active: true,
        defaultDiscount: read,
      });
      form.reset(START);
      setDiscount(NO_DISCOUNT);
      await queries.invalidateQueries({ queryKey: CATEGORIES_KEY });
      // Ready for the next one: the submit button was disabled while adding, which drops the focus.
      addArea.current?.querySelector<HTMLInputElement>('input[name="nameAr"]')?.focus();
    } catch (failure) {
      if (!showRefusalOnField(form, failure)) setErrorLine(errorText(failure));
    }
  };

  const remove = async (category: PatientCategory) => {
    setDeleting(null);
    try {
      await commands.categoriesDelete(category.id);
      await queries.invalidateQueries({ queryKey: CATEGORIES_KEY });
      notify(t('common.movedToTrash'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  const categories = list.data ?? [];
  return (
    <div data-screen="categories" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader title={t('categories.title')} description={t('categories.intro')} />
      <div ref={addArea} className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-4">
        <SchemaForm form={form} onValid={add} className="flex flex-wrap items-start gap-3">
          <TextField name="nameAr" label={t('common.nameAr')} dir="rtl" />
          <TextField name="nameEn" label={t('common.nameEn')} dir="ltr" />
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium text-slate-700">{t('billing.categoryDiscount')}</span>
            <DiscountField
              state={discount}
              onChange={(next) => {
                setDiscount(next);
                setDiscountError(null);
              }}
              label={t('billing.categoryDiscount')}
              describedBy={discountError ? discountNote : undefined}
            />
            {discountError && (
              <p id={discountNote} className="text-xs text-red-700" data-field-error="discountValue">
                {discountError}
              </p>
            )}
          </div>
          <Button
            type="submit"
            className="mt-6"
            disabled={form.formState.isSubmitting}
            icon={<Plus className="size-4" aria-hidden="true" />}
          >
            {t('categories.add')}
          </Button>
        </SchemaForm>
        {errorLine !== null && <Callout tone="danger">{errorLine}</Callout>}
        {list.isPending ? (
          <div className="flex justify-center p-8">
            <Spinner className="size-6" />
          </div>
        ) : list.isSuccess && categories.length === 0 ? (
          <p className="p-4 text-center text-slate-500">{t('categories.empty')}</p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-sm">
              <thead>
                <tr className="border-b border-slate-200 text-slate-600">
                  <th className="px-3 py-2 text-start font-medium">{t('common.nameAr')}</th>
                  <th className="px-3 py-2 text-start font-medium">{t('common.nameEn')}</th>
                  <th className="px-3 py-2 text-start font-medium">{t('billing.categoryDiscount')}</th>
                  <th className="px-3 py-2 text-start font-medium">{t('common.active')}</th>
                  <th className="px-3 py-2 text-end font-medium">{t('common.actions')}</th>
                </tr>
              </thead>
              <tbody>
                {categories.map((category) =>
                  editing === category.id ? (
                    <CategoryEditRow key={category.id} category={category} onDone={() => setEditing(null)} />
                  ) : (
                    <tr key={category.id} data-row={category.id} className="border-b border-slate-100 last:border-0">
                      <td className="px-3 py-2 text-start" dir="rtl">
                        {category.nameAr ?? t('common.none')}
                      </td>
                      <td className="px-3 py-2">{category.nameEn ?? t('common.none')}</td>
                      <td className="px-3 py-2 tabular-nums">
                        <DiscountText discount={category.defaultDiscount} />
                      </td>
                      <td className="px-3 py-2">{category.active ? t('common.yes') : t('common.no')}</td>
                      <td className="px-3 py-2 text-end whitespace-nowrap">
                        <IconButton
                          label={t('common.edit')}
                          row={pickName(category.nameAr, category.nameEn)}
                          onClick={() => setEditing(category.id)}
                        >
                          <Pencil className="size-4" aria-hidden="true" />
                        </IconButton>
                        <IconButton
                          label={t('common.delete')}
                          row={pickName(category.nameAr, category.nameEn)}
                          onClick={() => setDeleting(category)}
                        >
                          <Trash2 className="size-4" aria-hidden="true" />
                        </IconButton>
                      </td>
                    </tr>
                  ),
                )}
              </tbody>
            </table>
          </div>
        )}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title={t('common.confirm')}
        message={t('categories.deleteConfirm', { name: deleting ? pickName(deleting.nameAr, deleting.nameEn) : '' })}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
