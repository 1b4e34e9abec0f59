// Registering someone who came without an appointment: a patient file or a
// person without one, an optional doctor and the reason.
import { useId, useState } from 'react';
import { Controller, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { FieldFrame } from '../../shared/forms/FieldFrame';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { walkInSchema } from '../../shared/forms/schemas/appointments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { PatientPicker } from '../appointments';
import {
  useActiveCatalog,
  useAppointmentLabels,
  useInvalidateAppointments,
  type PatientRef,
} from '../../shared/appointments/appointment_parts';
import { showRefusalOnField } from '../../shared/forms/refused_field';

interface WalkInValues {
  mode: 'patient' | 'walkin';
  patientId: string | null;
  walkinName: string;
  walkinPhone: string;
  doctorId: string | null;
  reason: string;
}

const orNull = (text: string | null | undefined) => {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
};

export function walkInInput(values: WalkInValues) {
  const walkin = values.mode === 'walkin';
  return {
    patientId: walkin ? null : (values.patientId ?? null),
    walkinName: walkin ? orNull(values.walkinName) : null,
    walkinPhone: walkin ? orNull(values.walkinPhone) : null,
    doctorId: orNull(values.doctorId),
    procedureId: null,
    reason: orNull(values.reason),
    notes: null,
    durationMin: null,
  };
}

export function WalkInDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const notify = useToast();
  const errorText = useErrorText();
  const invalidate = useInvalidateAppointments();
  const labels = useAppointmentLabels();
  const { doctors } = useActiveCatalog();
  const formId = useId();
  const form = useSchemaForm(walkInSchema, {
    mode: 'patient',
    patientId: null,
    walkinName: '',
    walkinPhone: '',
    doctorId: '',
    reason: '',
  } as never);
  const mode = useWatch({ control: form.control, name: 'mode' as never }) as unknown as WalkInValues['mode'];
  const [patient, setPatient] = useState<PatientRef | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const add = async (values: WalkInValues) => {
    setFailure(null);
    setBusy(true);
    try {
      await commands.walkinAdd(walkInInput(values));
      await invalidate();
      notify(t('queue.added'));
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
      title={t('queue.addWalkIn')}
      onClose={onClose}
      busy={busy}
      footer={
        <DialogFooter formId={formId} busy={busy} cancelWhileBusy onCancel={onClose} submitLabel={t('queue.add')} />
      }
    >
      <SchemaForm
        form={form}
        id={formId}
        onValid={(values) => void add(values as unknown as WalkInValues)}
        className="flex flex-col gap-4"
      >
        <fieldset className="flex flex-wrap gap-4">
          <legend className="mb-1 text-sm font-medium text-slate-700">{t('appt.who')}</legend>
          {(['patient', 'walkin'] as const).map((entry) => (
            <label key={entry} className="flex items-center gap-2 text-sm">
              <input type="radio" value={entry} {...form.register('mode' as never)} />
              {t(`appt.mode.${entry}`)}
            </label>
          ))}
        </fieldset>
        {mode === 'walkin' ? (
          <div className="grid gap-3 sm:grid-cols-2">
            <TextField name="walkinName" label={t('appt.walkinName')} autoFocus />
            <TextField name="walkinPhone" label={t('appt.walkinPhone')} dir="ltr" type="tel" inputMode="tel" />
            <p className="text-xs text-slate-500 sm:col-span-2">{t('appt.walkinHint')}</p>
          </div>
        ) : (
          <FieldFrame name="patientId" label={t('appt.mode.patient')}>
            {(control) => (
              <Controller
                control={form.control}
                name={'patientId' as never}
                render={({ field }) => (
                  <PatientPicker
                    control={control}
                    value={patient}
                    onChange={(next) => {
                      setPatient(next);
                      field.onChange(next?.id ?? null);
                    }}
                  />
                )}
              />
            )}
          </FieldFrame>
        )}
        <SelectField
          name="doctorId"
          label={t('appt.doctor')}
          options={[
            { value: '', label: t('queue.anyDoctor') },
            ...doctors.map((doctor) => ({ value: doctor.id, label: labels.name(doctor) ?? '' })),
          ]}
        />
        <TextField name="reason" label={t('appt.reason')} placeholder={t('appt.reasonPlaceholder')} />
        {failure && <Callout tone="danger">{failure}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
