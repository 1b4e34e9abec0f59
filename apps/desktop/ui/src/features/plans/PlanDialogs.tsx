// The new plan dialog and the edit plan dialog: title, doctor and (when
// editing) notes.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { maxText, text } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { Spinner } from '../../shared/ui/Spinner';
import { PLAN_QUERY_KEYS, reloadQueries } from './plan';
import { useActiveDoctors, useDoctorForMe } from '../../shared/plans/queries';
import { doctorsQuery } from '../../shared/staff/queries';
import type { Plan } from '../../shared/plans/types';
import { showRefusalOnField } from '../../shared/forms/refused_field';

const planSchema = z.object({ title: maxText(120), doctorId: text(), notes: maxText(1000) });
type PlanFields = z.output<typeof planSchema>;

const orNull = (value: string) => (value === '' ? null : value);

function useAllDoctors(enabled: boolean) {
  return useQuery({ ...doctorsQuery(true), enabled });
}

// The active doctors; a plan's own doctor who is no longer active stays
// offered, so saving other changes does not drop them.
function DoctorChoice({ keep }: { keep: string | null }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const doctors = useActiveDoctors();
  const all = useAllDoctors(keep !== null);
  const kept =
    keep !== null && !(doctors.data ?? []).some((d) => d.id === keep)
      ? all.data?.find((d) => d.id === keep)
      : undefined;
  const offered = [...(doctors.data ?? []), ...(kept ? [kept] : [])];
  return (
    <SelectField
      name="doctorId"
      label={t('visits.doctor')}
      options={[
        { value: '', label: t('visits.noDoctor') },
        ...offered.map((d) => ({ value: d.id, label: name(d.nameAr, d.nameEn) })),
      ]}
    />
  );
}

function PlanForm({
  title,
  defaults,
  withNotes,
  send,
  onClose,
}: {
  title: string;
  defaults: { title: string; doctorId: string; notes: string };
  withNotes: boolean;
  send: (values: PlanFields) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const form = useSchemaForm(planSchema, defaults);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async (values: PlanFields) => {
    setError(null);
    setBusy(true);
    try {
      await send(values);
    } catch (failure) {
      if (!showRefusalOnField(form, failure)) setError(errorText(failure));
      setBusy(false);
    }
  };
  const formId = withNotes ? 'edit-plan' : 'new-plan';
  return (
    <ModalDialog
      open
      title={title}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} />}
    >
      <SchemaForm
        form={form}
        onValid={(values) => save(values as PlanFields)}
        id={formId}
        className="flex flex-col gap-3"
      >
        <TextField name="title" label={t('plans.titleLabel')} placeholder={t('plans.titlePlaceholder')} />
        <DoctorChoice keep={defaults.doctorId === '' ? null : defaults.doctorId} />
        {withNotes && <TextField name="notes" label={t('plans.notes')} multiline />}
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}

export function NewPlanDialog({
  patientId,
  onCreated,
  onClose,
}: {
  patientId: string;
  onCreated: (id: string) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const notify = useToast();
  const mine = useDoctorForMe();
  const doctors = useActiveDoctors();
  if (mine.isPending || doctors.isPending) {
    return (
      <ModalDialog open title={t('plans.new')} onClose={onClose}>
        <Spinner className="size-5" />
      </ModalDialog>
    );
  }
  const preset = mine.data && (doctors.data ?? []).some((d) => d.id === mine.data) ? mine.data : '';
  return (
    <PlanForm
      title={t('plans.new')}
      defaults={{ title: '', doctorId: preset, notes: '' }}
      withNotes={false}
      onClose={onClose}
      send={async (values) => {
        const id = await commands.planCreate<string>(patientId, {
          title: orNull(values.title),
          doctorId: orNull(values.doctorId),
          notes: null,
        });
        await reloadQueries(client, PLAN_QUERY_KEYS);
        notify(t('plans.created'), 'success');
        onCreated(id);
      }}
    />
  );
}

export function EditPlanDialog({ plan, onClose }: { plan: Plan; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  // The choice is filled in before the form starts, so it opens on the plan's doctor.
  const doctors = useActiveDoctors();
  const all = useAllDoctors(plan.doctorId !== null);
  if (doctors.isPending || (plan.doctorId !== null && all.isPending)) {
    return (
      <ModalDialog open title={t('common.edit')} onClose={onClose}>
        <Spinner className="size-5" />
      </ModalDialog>
    );
  }
  return (
    <PlanForm
      title={t('common.edit')}
      defaults={{ title: plan.title ?? '', doctorId: plan.doctorId ?? '', notes: plan.notes ?? '' }}
      withNotes
      onClose={onClose}
      send={async (values) => {
        await commands.planUpdate(plan.id, {
          title: orNull(values.title),
          doctorId: orNull(values.doctorId),
          notes: orNull(values.notes),
        });
        await reloadQueries(client, PLAN_QUERY_KEYS);
        onClose();
      }}
    />
  );
}
