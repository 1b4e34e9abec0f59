// The clinic profile card: names, addresses, phones and registration numbers.
// The counts the card does not show go back as they were loaded.
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { clinicProfileSchema } from '../../shared/forms/schemas/admin';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { SaveBlock, useSettingsSave } from './SaveBlock';
import { identifierOrNull, joinPhones, splitPhones, type OrgProfile } from '../../shared/settings/settings_data';

type ProfileValues = Record<
  'nameAr' | 'nameEn' | 'addressAr' | 'addressEn' | 'phones' | 'email' | 'taxRegistrationNo' | 'commercialRegNo',
  string
>;

function formValues(profile: OrgProfile): ProfileValues {
  return {
    nameAr: profile.nameAr ?? '',
    nameEn: profile.nameEn ?? '',
    addressAr: profile.addressAr ?? '',
    addressEn: profile.addressEn ?? '',
    phones: joinPhones(profile.phones),
    email: profile.email ?? '',
    taxRegistrationNo: profile.taxRegistrationNo ?? '',
    commercialRegNo: profile.commercialRegNo ?? '',
  };
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function ClinicProfileForm({ profile }: { profile: OrgProfile }) {
  const { t } = useTranslation();
  const queries = useQueryClient();
  const form = useSchemaForm(clinicProfileSchema, formValues(profile));
  const { error, save } = useSettingsSave(async (values: ProfileValues) => {
    const saved = await commands.profileSave<OrgProfile>({
      ...profile,
      nameAr: orNull(values.nameAr),
      nameEn: orNull(values.nameEn),
      addressAr: orNull(values.addressAr),
      addressEn: orNull(values.addressEn),
      phones: splitPhones(values.phones),
      email: orNull(values.email),
      taxRegistrationNo: identifierOrNull(values.taxRegistrationNo),
      commercialRegNo: identifierOrNull(values.commercialRegNo),
    });
    form.reset(formValues(saved));
    await queries.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  }, form);

  return (
    <section className="rounded-xl border border-slate-200 bg-white p-5" aria-labelledby="clinic-profile-title">
      <h2 id="clinic-profile-title" className="mb-4 text-lg font-semibold">
        {t('settings.profileTitle')}
      </h2>
      <SchemaForm form={form} onValid={(values) => void save(values as ProfileValues)} className="flex flex-col gap-4">
        <div className="grid gap-4 md:grid-cols-2">
          <TextField name="nameAr" label={t('common.nameAr')} dir="rtl" />
          <TextField name="nameEn" label={t('common.nameEn')} dir="ltr" />
          <TextField name="addressAr" label={t('settings.addressAr')} dir="rtl" />
          <TextField name="addressEn" label={t('settings.addressEn')} dir="ltr" />
          <TextField name="phones" label={t('settings.phones')} hint={t('settings.phonesHint')} dir="ltr" />
          <TextField name="email" label={t('settings.email')} dir="ltr" />
          <TextField name="taxRegistrationNo" label={t('settings.taxNo')} dir="ltr" />
          <TextField name="commercialRegNo" label={t('settings.crNo')} dir="ltr" />
        </div>
        <SaveBlock error={error} busy={form.formState.isSubmitting} />
      </SchemaForm>
    </section>
  );
}
