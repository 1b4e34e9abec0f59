// The visit's doctor and chief complaint, saved as a field loses focus and
// only when something differs from the stored visit.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useRefreshVisits } from '../../app/cache/refresh_groups';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { visitSchema } from '../../shared/forms/schemas/clinical';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import type { Visit } from '../../shared/visits/visit_record';
import { detailsChange, useActiveDoctors } from './visit';

export function useDoctorOptions() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const doctors = useActiveDoctors();
  return [{ value: '', label: t('visits.noDoctor') }, ...(doctors.data ?? []).map((doctor) => ({ value: doctor.id, label: bilingual(doctor.nameAr, doctor.nameEn) }))];
}

export function VisitDetailsCard({ visit }: { visit: Visit }) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const refreshVisits = useRefreshVisits();
  const options = useDoctorOptions();
  const [saving, setSaving] = useState(false);
  const form = useSchemaForm(visitSchema, { doctorId: visit.doctorId ?? '', chiefComplaint: visit.chiefComplaint ?? '' });
  const { reset } = form;
  useEffect(() => {
    reset({ doctorId: visit.doctorId ?? '', chiefComplaint: visit.chiefComplaint ?? '' });
  }, [reset, visit.doctorId, visit.chiefComplaint]);

  const save = async () => {
    if (saving || !(await form.trigger())) return;
    const values = form.getValues();
    const input = detailsChange(visit, { doctorId: values.doctorId ?? '', chiefComplaint: values.chiefComplaint ?? '' });
    if (!input) return;
    setSaving(true);
    try {
      await commands.visitUpdate(visit.id, input);
      await refreshVisits();
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <section aria-label={t('visits.title')} data-panel="details" className="rounded-xl border border-slate-200 bg-white p-4">
      <SchemaForm form={form} onValid={() => void save()}>
        {/* Focus leaving any field bubbles here. */}
        <div className="grid gap-3 sm:grid-cols-2" onBlur={() => void save()}>
          <DoctorSelect options={options} disabled={saving} />
          <TextField name="chiefComplaint" label={t('visits.complaint')} placeholder={t('visits.complaintPlaceholder')} dir="auto" />
        </div>
      </SchemaForm>
    </section>
  );
}

// The doctor choice, which cannot change while a save runs.
function DoctorSelect({ options, disabled }: { options: { value: string; label: string }[]; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <fieldset disabled={disabled} className="contents">
      <SelectField name="doctorId" label={t('visits.doctor')} options={options} />
    </fieldset>
  );
}
