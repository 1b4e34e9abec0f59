// The one form that books or edits an appointment. While it is filled in it
// asks the backend for the conflicts of what was entered; a blocking conflict
// keeps it from saving, warnings need the explicit confirmation box.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Controller, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { parseClock, formatClock } from '../../shared/format/clock';
import { useFormat } from '../../shared/format/useFormat';
import { DateField } from '../../shared/forms/DateField';
import { FieldFrame } from '../../shared/forms/FieldFrame';
import { NumberField, SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { UnsavedChangesGuard } from '../../shared/forms/UnsavedChangesGuard';
import { appointmentSchema } from '../../shared/forms/schemas/appointments';
import { TimeField } from '../../shared/forms/TimeField';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { PatientPicker } from './PatientPicker';
import { bookingCheckQuery } from './queries';
import {
  ConflictList,
  useActiveCatalog,
  useAppointmentLabels,
  useClinicSettings,
  useInvalidateAppointments,
  type AppointmentPrefill,
  type AppointmentRow,
  type PatientRef,
} from '../../shared/appointments/appointment_parts';
import type { AppointmentInput } from './appointment_types';
import { showRefusalOnField } from '../../shared/forms/refused_field';

export interface AppointmentFormValues {
  mode: 'patient' | 'walkin';
  patientId: string;
  walkinName: string;
  walkinPhone: string;
  doctorId: string;
  chairId: string;
  date: string;
  time: string;
  durationMin: number;
  procedureId: string;
  reason: string;
  notes: string;
}

const CHECK_DELAY_MS = 250;
const orNull = (text: string | null | undefined) => {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
};

// The input the backend is sent, or null while the time or length cannot be read.
export function buildInput(values: AppointmentFormValues, followUpOf: string | null): AppointmentInput | null {
  const startMin = parseClock(values.time ?? '');
  if (startMin === null || !Number.isFinite(values.durationMin)) return null;
  const walkin = values.mode === 'walkin';
  return {
    patientId: walkin ? null : orNull(values.patientId),
    walkinName: walkin ? orNull(values.walkinName) : null,
    walkinPhone: walkin ? orNull(values.walkinPhone) : null,
    doctorId: orNull(values.doctorId),
    chairId: orNull(values.chairId),
    date: values.date,
    startMin,
    durationMin: values.durationMin,
    procedureId: orNull(values.procedureId),
    reason: orNull(values.reason),
    notes: orNull(values.notes),
    followUpOf,
  };
}

export function initialValues(
  appointment: AppointmentRow | undefined,
  prefill: AppointmentPrefill | undefined,
  defaultDuration: number,
): AppointmentFormValues {
  const start = appointment?.startMin ?? prefill?.startMin;
  return {
    mode: appointment && !appointment.patient ? 'walkin' : 'patient',
    patientId: appointment?.patient?.id ?? prefill?.patient?.id ?? '',
    walkinName: appointment?.walkinName ?? '',
    walkinPhone: appointment?.walkinPhone ?? '',
    doctorId: appointment?.doctorId ?? prefill?.doctorId ?? '',
    chairId: appointment?.chairId ?? prefill?.chairId ?? '',
    date: appointment?.date ?? prefill?.date ?? '',
    time: formatClock(start ?? 600),
    durationMin: appointment?.durationMin ?? prefill?.durationMin ?? defaultDuration,
    procedureId: appointment?.procedureId ?? prefill?.procedureId ?? '',
    reason: appointment?.reason ?? prefill?.reason ?? '',
    notes: appointment?.notes ?? '',
  };
}

function useDebounced<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  const text = JSON.stringify(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
    // The text stands for the value: a new object with the same content is no change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, delayMs]);
  return settled;
}

export function AppointmentDialog({
  appointment,
  prefill,
  onClose,
  onSaved,
}: {
  appointment?: AppointmentRow;
  prefill?: AppointmentPrefill;
  onClose: () => void;
  // The saved appointment and the day it is on.
  onSaved?: (id: string, date: string) => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const format = useFormat();
  const invalidate = useInvalidateAppointments();
  const labels = useAppointmentLabels();
  const { doctors, chairs, procedures } = useActiveCatalog();
  const settings = useClinicSettings();
  const formId = useId();
  const editing = appointment !== undefined;
  const followUpOf = editing ? null : (prefill?.followUpOf ?? null);
  const form = useSchemaForm(appointmentSchema, initialValues(appointment, prefill, 30) as never);
  const [patient, setPatient] = useState<PatientRef | null>(appointment?.patient ?? prefill?.patient ?? null);
  const [confirmed, setConfirmed] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const durationTouched = useRef(false);

  const values = useWatch({ control: form.control }) as AppointmentFormValues;
  const input = useMemo(() => buildInput(values, followUpOf), [values, followUpOf]);
  const checking = useDebounced(input, CHECK_DELAY_MS);
  const check = useQuery({
    ...bookingCheckQuery(appointment?.id ?? null, checking),
    enabled: checking !== null && checking.doctorId !== null && checking.date !== '',
  });
  // An input that cannot be checked (an unreadable length, no doctor or date)
  // has no conflicts to show: the last answer belongs to other values.
  const checkable = checking !== null && checking.doctorId !== null && checking.date !== '' && input !== null;
  const answer = check.isError || !checkable ? null : check.data;
  const blocked = (answer?.blocking.length ?? 0) > 0;
  const warned = !blocked && (answer?.warnings.length ?? 0) > 0;
  const warningText = JSON.stringify(answer?.warnings ?? []);
  useEffect(() => setConfirmed(false), [warningText]);

  // The clinic's default length replaces the loading default until the user types one.
  const defaultDuration = settings.data?.defaultDurationMin;
  useEffect(() => {
    if (editing || prefill?.durationMin !== undefined || durationTouched.current || defaultDuration === undefined)
      return;
    form.setValue('durationMin', defaultDuration);
  }, [defaultDuration, editing, prefill?.durationMin, form]);

  const procedureId = values.procedureId;
  const lastProcedure = useRef(procedureId);
  useEffect(() => {
    if (procedureId === lastProcedure.current) return;
    lastProcedure.current = procedureId;
    const chosen = procedures.find((entry) => entry.id === procedureId);
    if (chosen?.defaultDurationMin && !durationTouched.current) form.setValue('durationMin', chosen.defaultDurationMin);
  }, [procedureId, procedures, form]);
  useEffect(() => {
    const subscription = form.watch((_, { name, type }) => {
      if (name === 'durationMin' && type === 'change') durationTouched.current = true;
    });
    return () => subscription.unsubscribe();
  }, [form]);

  const save = async (parsed: AppointmentFormValues) => {
    setFailure(null);
    const built = buildInput(parsed, followUpOf);
    if (!built) return;
    if (warned && !confirmed) {
      setFailure(t('appt.confirmWarnings'));
      return;
    }
    setSaving(true);
    try {
      let id = appointment?.id ?? '';
      if (editing) await commands.appointmentUpdate(appointment.id, built, confirmed);
      else id = await commands.appointmentCreate<string>(built, confirmed);
      await invalidate();
      notify(editing ? t('common.saved') : t('appt.booked'));
      onSaved?.(id, built.date);
      onClose();
    } catch (error) {
      if (!showRefusalOnField(form, error)) setFailure(errorText(error));
      void check.refetch();
    } finally {
      setSaving(false);
    }
  };

  const title = editing ? t('appt.edit') : followUpOf ? t('appt.bookNext') : t('appt.new');
  const showMode = !editing || !appointment.patient;
  // A new booking opens where the receptionist starts: in the patient search,
  // or, with the patient already chosen, on the doctor.
  const firstControl = (content: HTMLElement) =>
    editing ? null : content.querySelector<HTMLElement>(patient ? 'select[name="doctorId"]' : 'input[role="combobox"]');
  const slot = settings.data?.slotMinutes ?? 15;
  const named = (entry: { nameAr: string | null; nameEn: string | null }) => labels.name(entry) ?? '';
  return (
    <ModalDialog
      open
      title={title}
      onClose={onClose}
      busy={saving}
      initialFocus={firstControl}
      widthClass="w-[min(40rem,calc(100vw-2rem))]"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" form={formId} disabled={saving || blocked} busy={saving}>
            {editing ? t('common.save') : t('appt.book')}
          </Button>
        </>
      }
    >
      <SchemaForm
        form={form}
        id={formId}
        onValid={(parsed) => void save(parsed as AppointmentFormValues)}
        className="flex flex-col gap-4"
      >
        {showMode && (
          <fieldset className="flex flex-wrap gap-4">
            <legend className="mb-1 text-sm font-medium text-slate-700">{t('appt.who')}</legend>
            {(['patient', 'walkin'] as const).map((mode) => (
              <label key={mode} className="flex items-center gap-2 text-sm">
                <input type="radio" value={mode} {...form.register('mode')} />
                {t(`appt.mode.${mode}`)}
              </label>
            ))}
          </fieldset>
        )}
        {values.mode === 'walkin' ? (
          <div className="grid gap-3 sm:grid-cols-2">
            <TextField name="walkinName" label={t('appt.walkinName')} />
            <TextField name="walkinPhone" label={t('appt.walkinPhone')} dir="ltr" type="tel" inputMode="tel" />
            <p className="text-xs text-slate-500 sm:col-span-2">{t('appt.walkinHint')}</p>
          </div>
        ) : (
          <FieldFrame name="patientId" label={t('appt.mode.patient')}>
            {(control) => (
              <Controller
                control={form.control}
                name="patientId"
                render={({ field }) => (
                  <PatientPicker
                    control={control}
                    value={patient}
                    onChange={(next) => {
                      setPatient(next);
                      field.onChange(next?.id ?? '');
                      // The picked card replaces the search box; the next choice is the doctor.
                      if (next) form.setFocus('doctorId');
                    }}
                  />
                )}
              />
            )}
          </FieldFrame>
        )}
        <div className="grid gap-3 sm:grid-cols-2">
          <SelectField
            name="doctorId"
            label={t('appt.doctor')}
            options={[
              { value: '', label: t('appt.chooseDoctor') },
              ...doctors.map((doctor) => ({ value: doctor.id, label: named(doctor) })),
            ]}
          />
          <SelectField
            name="chairId"
            label={t('appt.chair')}
            options={[
              { value: '', label: t('appt.noChair') },
              ...chairs.map((chair) => ({ value: chair.id, label: named(chair) })),
            ]}
          />
          <DateField name="date" label={t('appt.date')} weekStart={settings.data?.weekStart} />
          <TimeField name="time" label={t('appt.time')} stepMin={slot} />
          <NumberField name="durationMin" label={t('appt.duration')} />
          <SelectField
            name="procedureId"
            label={t('appt.procedure')}
            options={[
              { value: '', label: t('appt.noProcedure') },
              ...procedures.map((procedure) => ({ value: procedure.id, label: named(procedure) })),
            ]}
          />
        </div>
        <TextField name="reason" label={t('appt.reason')} placeholder={t('appt.reasonPlaceholder')} />
        <TextField name="notes" label={t('appt.notes')} multiline />
        <ConflictList check={answer} prefs={format.prefs} />
        {warned && (
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={confirmed} onChange={(event) => setConfirmed(event.target.checked)} />
            {t('appt.bookAnyway')}
          </label>
        )}
        {failure && <Callout tone="danger">{failure}</Callout>}
        {/* Back or a sidebar entry while a booking is typed asks first. */}
        <UnsavedChangesGuard />
      </SchemaForm>
    </ModalDialog>
  );
}
