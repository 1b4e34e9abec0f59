// Adding or editing one chair; the branch choice only when there is more than one branch.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { CheckboxField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { chairSchema } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { FailureAlert } from './tab_parts';
import { textOrNull, type Branch, type Chair } from '../../shared/staff/types';
import { showRefusalOnField } from '../../shared/forms/refused_field';

// A name another chair has already, in either language (blanks at the ends aside).
export function takesChairName(others: readonly Chair[], nameAr: string, nameEn: string): boolean {
  const same = (a: string | null, b: string) => b.trim() !== '' && (a ?? '').trim() === b.trim();
  return others.some((other) => same(other.nameAr, nameAr) || same(other.nameEn, nameEn));
}

// `others` are the clinic's other chairs: a name one of them has is allowed, but said.
export function ChairDialog({
  chair,
  branches,
  others,
  onClose,
}: {
  chair: Chair | null;
  branches: Branch[];
  others: readonly Chair[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const invalidate = useRefreshGroup('chairs');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(chairSchema, {
    nameAr: chair?.nameAr ?? '',
    nameEn: chair?.nameEn ?? '',
    branchId: chair?.branchId ?? '',
    active: chair?.active ?? true,
  });

  const save = async (values: { nameAr: string; nameEn: string; branchId?: string | null; active: boolean }) => {
    setBusy(true);
    setFailure(null);
    try {
      await commands.chairSave(chair?.id ?? null, {
        nameAr: textOrNull(values.nameAr),
        nameEn: textOrNull(values.nameEn),
        branchId: textOrNull(values.branchId),
        active: values.active,
      });
      await invalidate();
      notify(t('common.saved'));
      onClose();
    } catch (error) {
      if (!showRefusalOnField(form, error)) setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t(chair ? 'staff.editChair' : 'staff.addChair')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId="chair-form" busy={busy} onCancel={onClose} />}
    >
      <SchemaForm form={form} onValid={save} id="chair-form" className="flex flex-col gap-3">
        <TextField
          name="nameAr"
          label={t('common.nameAr')}
          dir="rtl"
          autoFocus
          placeholder={t('staff.chairPlaceholderAr')}
        />
        <TextField name="nameEn" label={t('common.nameEn')} placeholder={t('staff.chairPlaceholderEn')} />
        {branches.length > 1 && (
          <SelectField
            name="branchId"
            label={t('staff.branch')}
            options={[
              { value: '', label: t('staff.defaultBranch') },
              ...branches.map((branch) => ({ value: branch.id, label: name(branch.nameAr, branch.nameEn) })),
            ]}
          />
        )}
        <CheckboxField name="active" label={t('common.active')} />
        {takesChairName(others, form.watch('nameAr') ?? '', form.watch('nameEn') ?? '') && (
          <Callout tone="warning">{t('staff.chairNameTaken')}</Callout>
        )}
      </SchemaForm>
      <FailureAlert text={failure} />
    </ModalDialog>
  );
}
