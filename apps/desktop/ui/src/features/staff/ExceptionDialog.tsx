// Adding or editing one day off or exception; special hours edit their rows.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { DateField } from '../../shared/forms/DateField';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { scheduleExceptionSchema } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { IntervalListEditor } from './IntervalListEditor';
import { minutesOfRow, rowOfMinutes } from './intervals';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { FailureAlert } from './tab_parts';
import { textOrNull, type Doctor, type ScheduleException } from '../../shared/staff/types';

interface ExceptionValues {
  doctorId?: string | null;
  dateFrom: string;
  dateTo: string;
  kind: 'off' | 'custom';
  intervals: { start: string; end: string }[];
  reason: string;
}

export function ExceptionDialog({ exception, doctors, today, onClose }: { exception: ScheduleException | null; doctors: Doctor[]; today: string; onClose: () => void }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const invalidate = useRefreshGroup('exceptions');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(scheduleExceptionSchema, {
    doctorId: exception?.doctorId ?? '',
    dateFrom: exception?.dateFrom ?? today,
    dateTo: exception?.dateTo ?? today,
    kind: exception?.kind ?? 'off',
    intervals: (exception?.intervals ?? []).map(rowOfMinutes),
    reason: exception?.reason ?? '',
  });
  const custom = form.watch('kind') === 'custom';

  const save = async (values: ExceptionValues) => {
    setBusy(true);
    setFailure(null);
    try {
      await commands.exceptionSave(exception?.id ?? null, {
        doctorId: textOrNull(values.doctorId),
        dateFrom: values.dateFrom,
        dateTo: values.dateTo,
        kind: values.kind,
        intervals: values.kind === 'custom' ? values.intervals.map(minutesOfRow) : [],
        reason: textOrNull(values.reason),
      });
      await invalidate();
      notify(t('common.saved'));
      onClose();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t(exception ? 'staff.editException' : 'staff.addException')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(34rem,calc(100vw-2rem))]"
      footer={<DialogFooter formId="exception-form" busy={busy} onCancel={onClose} />}
    >
      <SchemaForm form={form} onValid={save} id="exception-form" className="flex flex-col gap-3">
        <SelectField
          name="doctorId"
          label={t('staff.who')}
          options={[{ value: '', label: t('staff.wholeClinic') }, ...doctors.map((doctor) => ({ value: doctor.id, label: name(doctor.nameAr, doctor.nameEn) }))]}
        />
        <div className="grid gap-3 sm:grid-cols-2">
          <DateField name="dateFrom" label={t('staff.from')} />
          <DateField name="dateTo" label={t('staff.to')} />
        </div>
        <SelectField name="kind" label={t('staff.kind')} options={[{ value: 'off', label: t('staff.kindOff') }, { value: 'custom', label: t('staff.kindCustom') }]} />
        {custom && (
          <div className="flex flex-col gap-1">
            <span className="text-sm font-medium text-slate-700">{t('staff.kindCustom')}</span>
            <IntervalListEditor name="intervals" label={t('staff.kindCustom')} />
          </div>
        )}
        <TextField name="reason" label={t('staff.reason')} placeholder={t('staff.reasonPlaceholder')} />
      </SchemaForm>
      <FailureAlert text={failure} />
    </ModalDialog>
  );
}
