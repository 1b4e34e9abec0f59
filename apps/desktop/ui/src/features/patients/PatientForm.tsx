// The one form that creates or edits a patient file: names, phones, national
// ID with its offer to fill the birth date and gender, date of birth, gender,
// address, category and notes, checked before anything is sent.
import { useQuery } from '@tanstack/react-query';
import { IdCard, Trash2 } from 'lucide-react';
import { useEffect, useMemo, type ReactNode } from 'react';
import { useFieldArray, useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { ageInYears, todayInZone } from '../../shared/format/calendar';
import { checkNationalId } from '../../shared/format/national_id';
import { parsePhone } from '../../shared/format/phone';
import { useFormat } from '../../shared/format/useFormat';
import { DateField } from '../../shared/forms/DateField';
import { SelectField, TextField } from '../../shared/forms/fields';
import { refusedField, showRefusalOnField } from '../../shared/forms/refused_field';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { UnsavedChangesGuard } from '../../shared/forms/UnsavedChangesGuard';
import {
  MAX_PATIENT_TEXT,
  patientFieldOf,
  patientSchema,
  type PatientForm as PatientFormValues,
} from '../../shared/forms/schemas/patients';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { categoriesQuery } from '../categories';

export function useClinicToday(): string {
  const format = useFormat();
  return todayInZone(format.prefs.timeZone);
}

function PhoneRows() {
  const { t } = useTranslation();
  const { control } = useFormContext<PatientFormValues>();
  const { fields, append, remove } = useFieldArray({ control, name: 'phones' });
  const phones = useWatch({ control, name: 'phones' });
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="mb-1 text-sm font-medium text-slate-700">{t('patients.phones')}</legend>
      {fields.map((field, index) => {
        const typed = (phones?.[index]?.number ?? '').trim();
        const parsed = typed ? parsePhone(typed) : null;
        const hint =
          parsed && parsed.national !== typed ? parsed.e164 : index === 0 ? t('patients.primary') : undefined;
        return (
          <div key={field.id} className="flex items-start gap-2" data-phone-row={index}>
            <div className="flex-1">
              <TextField
                name={`phones.${index}.number`}
                label={<span className="sr-only">{t('patients.phone')}</span>}
                dir="ltr"
                inputMode="tel"
                placeholder="01xxxxxxxxx"
                hint={hint}
              />
            </div>
            <div className="flex-1">
              <TextField
                name={`phones.${index}.label`}
                label={<span className="sr-only">{t('patients.phoneLabel')}</span>}
                placeholder={t('patients.phoneLabel')}
              />
            </div>
            <Button
              variant="ghost"
              title={t('patients.removePhone')}
              aria-label={t('patients.removePhone')}
              disabled={fields.length === 1}
              onClick={() => remove(index)}
            >
              <Trash2 className="size-4" aria-hidden="true" />
            </Button>
          </div>
        );
      })}
      <div>
        <Button variant="link" onClick={() => append({ number: '', label: '' })}>
          {t('patients.addPhone')}
        </Button>
      </div>
    </fieldset>
  );
}

function FillFromId({ today }: { today: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const { control, setValue, setFocus } = useFormContext<PatientFormValues>();
  const [nationalId, dateOfBirth, gender] = useWatch({ control, name: ['nationalId', 'dateOfBirth', 'gender'] });
  const read = nationalId?.trim() ? checkNationalId(nationalId, today) : null;
  if (!read || typeof read !== 'object' || (read.birthDate === dateOfBirth && read.gender === gender)) return null;
  return (
    <Button
      variant="link"
      icon={<IdCard className="size-4" aria-hidden="true" />}
      onClick={() => {
        setValue('dateOfBirth', read.birthDate, { shouldDirty: true, shouldValidate: true });
        setValue('gender', read.gender, { shouldDirty: true });
        // The button goes once the date is filled: the focus goes to that date.
        setFocus('dateOfBirth');
      }}
    >
      {t('patients.fillFromId')} (
      {t('patients.idDecoded', {
        date: format.date(read.birthDate),
        gender: t(read.gender === 'm' ? 'patients.male' : 'patients.female'),
      })}
      )
    </Button>
  );
}

function AgeHint({ today }: { today: string }) {
  const { t } = useTranslation();
  const dateOfBirth = useWatch<PatientFormValues, 'dateOfBirth'>({ name: 'dateOfBirth' });
  const age = dateOfBirth ? ageInYears(dateOfBirth, today) : null;
  return age === null ? null : <>{t('patients.ageYears', { count: age })}</>;
}

export function PatientForm({
  initial,
  submitLabel,
  busy,
  failure,
  onSubmit,
  onCancel,
  belowNames,
  categoryLabel,
}: {
  initial: PatientFormValues;
  submitLabel: string;
  busy: boolean;
  // The last save's failure, or null: one that names a field shows under it,
  // any other at the form's foot.
  failure: unknown;
  onSubmit: (values: PatientFormValues) => void;
  onCancel?: () => void;
  belowNames?: (values: { nameAr: string; nameEn: string }) => ReactNode;
  // The stored category's name, shown while the list lacks it (loading, or the category is inactive).
  categoryLabel?: string;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const bilingual = useBilingualText();
  const today = useClinicToday();
  const textLimit = t('patients.textLimit', { limit: format.number(MAX_PATIENT_TEXT) });
  const schema = useMemo(() => patientSchema(today), [today]);
  const form = useSchemaForm(schema, initial);
  const errorText = useErrorText();
  const refused = failure === null ? null : refusedField(failure);
  const onField = refused !== null && patientFieldOf(refused.member, form.getValues()) !== null;
  useEffect(() => {
    if (failure !== null) showRefusalOnField(form, failure, (member) => patientFieldOf(member, form.getValues()));
  }, [failure, form]);
  const categories = useQuery(categoriesQuery());
  const [nameAr, nameEn] = useWatch({ control: form.control, name: ['nameAr', 'nameEn'] });
  const categoryOptions = [
    { value: '', label: t('patients.noCategory') },
    ...(categories.data ?? [])
      .filter((c) => c.active)
      .map((c) => ({ value: c.id, label: bilingual(c.nameAr, c.nameEn) })),
  ];
  return (
    <SchemaForm form={form} onValid={(values) => onSubmit(values as PatientFormValues)} className="flex flex-col gap-4">
      <UnsavedChangesGuard />
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField name="nameAr" label={t('common.nameAr')} dir="rtl" autoFocus />
        <TextField name="nameEn" label={t('common.nameEn')} dir="ltr" />
      </div>
      {belowNames?.({ nameAr: nameAr ?? '', nameEn: nameEn ?? '' })}
      <PhoneRows />
      <div className="grid gap-3 sm:grid-cols-2">
        <div>
          <TextField name="nationalId" label={t('patients.nationalId')} dir="ltr" inputMode="numeric" maxLength={20} />
          <FillFromId today={today} />
        </div>
        <div className="grid grid-cols-2 gap-3">
          <DateField name="dateOfBirth" label={t('patients.dob')} max={today} hint={<AgeHint today={today} />} />
          <SelectField
            name="gender"
            label={t('patients.gender')}
            options={[
              { value: '', label: '—' },
              { value: 'm', label: t('patients.male') },
              { value: 'f', label: t('patients.female') },
            ]}
          />
        </div>
        <TextField name="address" label={t('patients.address')} hint={textLimit} />
        <SelectField
          name="categoryId"
          label={t('patients.category')}
          options={categoryOptions}
          unlistedLabel={categoryLabel}
        />
      </div>
      <TextField name="notes" label={t('patients.notes')} multiline hint={textLimit} />
      {failure !== null && !onField && <Callout tone="danger">{errorText(failure)}</Callout>}
      <div className="flex gap-2">
        <Button type="submit" large busy={busy} disabled={busy}>
          {submitLabel}
        </Button>
        {onCancel && (
          <Button variant="secondary" large onClick={onCancel} disabled={busy}>
            {t('common.cancel')}
          </Button>
        )}
      </div>
    </SchemaForm>
  );
}
