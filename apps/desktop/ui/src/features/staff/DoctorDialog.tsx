// Adding or editing one doctor: names, specialty, phone, the user the doctor
// signs in as, the calendar colour (a swatch or any other) and the active flag.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Controller, useFormContext } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { FieldFrame } from '../../shared/forms/FieldFrame';
import { CheckboxField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { doctorSchema } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { identifierOrNull } from '../../shared/settings/settings_data';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { useDoctorUpcoming } from '../../shared/appointments/upcoming';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { firstFreeSwatch, SWATCHES } from './doctor_colors';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { FailureAlert } from './tab_parts';
import { textOrNull, type Doctor } from '../../shared/staff/types';
import { usersQuery } from '../users';
import { showRefusalOnField } from '../../shared/forms/refused_field';

function ColorField() {
  const { t } = useTranslation();
  const { control } = useFormContext();
  return (
    <FieldFrame name="color" label={t('staff.color')}>
      {(controlProps) => (
        <Controller
          control={control}
          name="color"
          render={({ field }) => (
            // Named by the field's label: labelled by the colour box, it would read the colour's code.
            <div className="flex flex-wrap items-center gap-2" role="radiogroup" aria-label={t('staff.color')}>
              {SWATCHES.map((swatch, index) => (
                <button
                  key={swatch}
                  type="button"
                  role="radio"
                  aria-checked={String(field.value).toLowerCase() === swatch}
                  aria-label={t('staff.colorChoice', { n: index + 1 })}
                  title={t('staff.colorChoice', { n: index + 1 })}
                  onClick={() => field.onChange(swatch)}
                  className="size-7 rounded-full border-2 border-white ring-1 ring-slate-300 aria-checked:ring-2 aria-checked:ring-slate-900"
                  style={{ backgroundColor: swatch }}
                />
              ))}
              <label className="inline-flex items-center gap-1 text-sm text-slate-600">
                <input
                  id={controlProps.id}
                  type="color"
                  aria-invalid={controlProps['aria-invalid']}
                  value={/^#[0-9a-fA-F]{6}$/.test(String(field.value)) ? String(field.value) : '#000000'}
                  onChange={(event) => field.onChange(event.target.value)}
                  className="h-7 w-9"
                />
                {t('staff.customColor')}
              </label>
            </div>
          )}
        />
      )}
    </FieldFrame>
  );
}

// A question about a doctor leaving the active lists, with the count of the
// appointments he still has to come (they stay booked).
export function UpcomingQuestion({
  question,
  doctorId,
  countKey,
}: {
  question: string;
  doctorId: string;
  countKey: string;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const upcoming = useDoctorUpcoming(doctorId, todayInZone(format.prefs.timeZone));
  return (
    <div className="flex flex-col gap-2">
      <p>{question}</p>
      {upcoming.data !== undefined && upcoming.data > 0 && (
        <p data-upcoming={upcoming.data} className="font-medium text-amber-900">
          {t(countKey, { count: upcoming.data })}
        </p>
      )}
    </div>
  );
}

export function DoctorDialog({
  doctor,
  doctors,
  onClose,
}: {
  doctor: Doctor | null;
  doctors: Doctor[];
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const invalidate = useRefreshGroup('doctors');
  const users = useQuery(usersQuery());
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(doctorSchema, {
    nameAr: doctor?.nameAr ?? '',
    nameEn: doctor?.nameEn ?? '',
    userId: doctor?.userId ?? '',
    color: doctor?.color ?? firstFreeSwatch(doctors.map((other) => other.color)),
    specialty: doctor?.specialty ?? '',
    phone: doctor?.phone ?? '',
    active: doctor?.active ?? true,
  });

  type Values = {
    nameAr: string;
    nameEn: string;
    userId?: string | null;
    color: string;
    specialty: string;
    phone: string;
    active: boolean;
  };
  const [deactivating, setDeactivating] = useState<Values | null>(null);
  const submit = (values: Values) => {
    // Setting an active doctor inactive is asked first: his bookings stay.
    if (doctor?.active && !values.active) setDeactivating(values);
    else void save(values);
  };
  const save = async (values: Values) => {
    setDeactivating(null);
    setBusy(true);
    setFailure(null);
    try {
      await commands.doctorSave(doctor?.id ?? null, {
        nameAr: textOrNull(values.nameAr),
        nameEn: textOrNull(values.nameEn),
        userId: textOrNull(values.userId),
        color: values.color,
        specialty: textOrNull(values.specialty),
        phone: identifierOrNull(values.phone),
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

  const userOptions = (users.data ?? []).map((user) => ({
    value: user.id,
    label: name(user.displayNameAr, user.displayNameEn) || user.username,
  }));
  return (
    <ModalDialog
      open
      title={t(doctor ? 'staff.editDoctor' : 'staff.addDoctor')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId="doctor-form" busy={busy} onCancel={onClose} />}
    >
      <SchemaForm form={form} onValid={submit} id="doctor-form" className="flex flex-col gap-3">
        <TextField name="nameAr" label={t('common.nameAr')} dir="rtl" autoFocus />
        <TextField name="nameEn" label={t('common.nameEn')} />
        <TextField name="specialty" label={t('staff.specialty')} />
        <TextField name="phone" label={t('staff.phone')} dir="ltr" inputMode="tel" />
        <SelectField
          name="userId"
          label={t('staff.linkedUser')}
          hint={t('staff.linkedUserHint')}
          options={[{ value: '', label: t('staff.notLinked') }, ...userOptions]}
        />
        <ColorField />
        <CheckboxField name="active" label={t('common.active')} />
      </SchemaForm>
      <FailureAlert text={failure} />
      {doctor && (
        <ConfirmDialog
          open={deactivating !== null}
          message={
            <UpcomingQuestion
              question={t('staff.deactivateConfirm', { name: name(doctor.nameAr, doctor.nameEn) })}
              doctorId={doctor.id}
              countKey="staff.upcomingWhenInactive"
            />
          }
          confirmLabel={t('staff.deactivate')}
          onConfirm={() => deactivating && void save(deactivating)}
          onCancel={() => setDeactivating(null)}
        />
      )}
    </ModalDialog>
  );
}
