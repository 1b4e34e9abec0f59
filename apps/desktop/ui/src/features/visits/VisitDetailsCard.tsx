// The visit's doctor and chief complaint, saved as a field loses focus: only
// the fields the user changed are taken from the form, the others stay as
// stored, and nothing is sent when that differs in nothing from the visit.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useRefreshVisits } from '../../lib/cache/refresh_groups';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { visitSchema } from '../../shared/forms/schemas/clinical';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import type { Visit } from '../../shared/visits/visit_record';
import { doctorsQuery } from '../../shared/staff/queries';
import { detailsChange, useActiveDoctors } from './visit';

export function useDoctorOptions() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const doctors = useActiveDoctors();
  return [{ value: '', label: t('visits.noDoctor') }, ...(doctors.data ?? []).map((doctor) => ({ value: doctor.id, label: bilingual(doctor.nameAr, doctor.nameEn) }))];
}

function storedValues(visit: Visit) {
  return { doctorId: visit.doctorId ?? '', chiefComplaint: visit.chiefComplaint ?? '' };
}

export function VisitDetailsCard({ visit }: { visit: Visit }) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const refreshVisits = useRefreshVisits();
  const options = useDoctorOptions();
  const bilingual = useBilingualText();
  // An inactive doctor is in no active list: the full list names them.
  const allDoctors = useQuery(doctorsQuery(true));
  const stored = allDoctors.data?.find((doctor) => doctor.id === visit.doctorId);
  const storedLabel = stored ? bilingual(stored.nameAr, stored.nameEn) : undefined;
  const [saving, setSaving] = useState(false);
  const form = useSchemaForm(visitSchema, storedValues(visit));
  const { reset } = form;
  // What the store holds as far as this card knows: the visit as last read,
  // or what this card saved since (the reread may still be on its way).
  const baseline = useRef(storedValues(visit));
  useEffect(() => {
    baseline.current = storedValues(visit);
    // A field the user is changing keeps what they typed.
    reset(baseline.current, { keepDirtyValues: true });
    // storedValues reads only these two fields of the visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reset, visit.doctorId, visit.chiefComplaint]);

  // Two blurs in one moment (a select, then a field) make one save; a blur
  // while a save runs makes one more after it, so no change waits unsent.
  const running = useRef(false);
  const again = useRef(false);
  const save = async () => {
    if (running.current) {
      again.current = true;
      return;
    }
    running.current = true;
    try {
      do {
        again.current = false;
        await saveChanges();
      } while (again.current);
    } finally {
      running.current = false;
    }
  };
  const saveChanges = async () => {
    if (!(await form.trigger())) return;
    const values = form.getValues();
    const changed = (name: 'doctorId' | 'chiefComplaint') => form.getFieldState(name).isDirty;
    const next = {
      doctorId: changed('doctorId') ? (values.doctorId ?? '') : baseline.current.doctorId,
      chiefComplaint: changed('chiefComplaint') ? (values.chiefComplaint ?? '') : baseline.current.chiefComplaint,
    };
    const input = detailsChange(baseline.current, next);
    if (!input) return;
    setSaving(true);
    try {
      await commands.visitUpdate(visit.id, input);
      // What was saved is the new measure of a change; what the user typed
      // meanwhile stays in the fields, and differs from it.
      baseline.current = next;
      reset(next, { keepValues: true });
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
          <DoctorSelect options={options} storedLabel={storedLabel} disabled={saving} />
          <TextField name="chiefComplaint" label={t('visits.complaint')} placeholder={t('visits.complaintPlaceholder')} dir="auto" />
        </div>
      </SchemaForm>
    </section>
  );
}

// The doctor choice, which cannot change while a save runs.
function DoctorSelect({ options, storedLabel, disabled }: { options: { value: string; label: string }[]; storedLabel?: string; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <fieldset disabled={disabled} className="contents">
      <SelectField name="doctorId" label={t('visits.doctor')} options={options} unlistedLabel={storedLabel} />
    </fieldset>
  );
}
